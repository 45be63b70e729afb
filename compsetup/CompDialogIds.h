/* Control ids of the component setup's two dialogs (NEED_DOWNLOAD_DLG and
   INET_SETUP_DLG). Shared by the resource script and the C++ code. */
#pragma once

/* NEED_DOWNLOAD_DLG */
#define IDC_NEED_QUESTION 100
#define IDC_NEED_AUTOMATIC 101
#define IDC_NEED_MANUAL 102
#define IDC_NEED_LOCAL 103
#define IDC_NEED_ICON 150

/* INET_SETUP_DLG */
#define IDC_INET_ICON 100
#define IDC_INET_LIST 101
#define IDC_INET_STATUS 102
#define IDC_INET_INFO 103
#define IDC_INET_PROGRESS 104
#define IDC_INET_LINE1 105
#define IDC_INET_LINE2 106
#define IDC_INET_ANIMATION 150
