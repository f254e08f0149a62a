// What the terminal back-end knows of a dialog template: its caption and controls, as the
// program's resource script lays them out. The program provides the table.
#pragma once

#include "win32api.h"

enum class TerminalControlKind { Button, Text, Edit, CheckBox, Picture };

struct TerminalControl {
    int id;
    TerminalControlKind kind;
    const char* text;
    bool visible;
};

struct TerminalDialogTemplate {
    UINT id;
    const char* caption;
    const TerminalControl* controls;  // ends with a control whose text is null
};

// The template with this id, or null.
const TerminalDialogTemplate* FindTerminalTemplate(UINT id);
