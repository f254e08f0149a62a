// Ids of the program's resources and dialog controls, shared by the C++ sources and Mendrix.rc.
// IDOK (1) and IDCANCEL (2) are Windows' own and come from the system headers.
#ifndef MENDRIX_RESOURCES_RESOURCE_H
#define MENDRIX_RESOURCES_RESOURCE_H

// Dialogs
#define IDD_ABOUT 100
#define IDD_MAIN 102
#define IDD_LICENSE 103

// Icon, bitmap and strings
#define IDI_PROGRAM 128
#define IDB_BANNER 147
#define IDS_ABOUT 101

// Controls
#define IDC_START 1000
#define IDC_STATUS 1001
#define IDC_ABOUT 1002
#define IDC_MAPPED 1009
#define IDC_BANNER 1011
#define IDC_LEGAL 1012
#define IDC_LICENSE_TEXT 1013

// Controls that the program never addresses.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
