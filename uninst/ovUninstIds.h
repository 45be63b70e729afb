/* Control ids of the uninstaller's own dialog template, shared by its
   resource script and its dialog class. Plain macros so that the resource
   compiler can read them too. */
#ifndef OV_UNINST_IDS_H
#define OV_UNINST_IDS_H

#define IDC_UNINST_ITEMS 14 /* the items that could not be removed */

#endif
