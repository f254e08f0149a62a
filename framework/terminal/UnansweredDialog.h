// Whether a dialog on the terminal was closed because its input ended before anyone answered it:
// nobody chose Cancel, so the program that asked learns that it ran without a person.
#pragma once

bool DialogLeftUnanswered();
