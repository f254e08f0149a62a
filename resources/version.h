// The product's identity, shared by the C++ sources (About box, log header) and by Mendrix.rc
// (version resource): only #defines, so that both the compiler and windres can read this file.
#ifndef MENDRIX_RESOURCES_VERSION_H
#define MENDRIX_RESOURCES_VERSION_H

#define MENDRIX_PRODUCT_NAME "Mendrix Tolvane Removal Tool"
#define MENDRIX_VERSION_TEXT "1.0.3"
// The same version as four comma-separated numbers, the form VERSIONINFO wants.
#define MENDRIX_VERSION_BINARY 1,0,3,0
#define MENDRIX_LEGAL_COPYRIGHT "Copyright (C) 2026 The Mendrix developers"
#define MENDRIX_COMPANY_NAME "The Mendrix developers"
#define MENDRIX_FILE_DESCRIPTION "Mendrix Tolvane Removal Tool"
#define MENDRIX_INTERNAL_NAME "Mendrix"
#define MENDRIX_ORIGINAL_FILENAME "Mendrix.exe"

#endif
