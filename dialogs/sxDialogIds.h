/* Control ids of the setup dialog templates, shared by the resource scripts
   and the dialog classes. Plain macros so that the resource compiler can
   read them too. */
#ifndef SX_DIALOG_IDS_H
#define SX_DIALOG_IDS_H

#define IDC_DLG_TEXT 10         /* message, prompt, licence text */
#define IDC_DLG_PASSWORD 11     /* password entry */
#define IDC_DLG_ERROR 12        /* invalid-password line */
#define IDC_DLG_ICON 13         /* icon control */
#define IDC_DLG_PROGRESS 104    /* progress bar */

#endif
