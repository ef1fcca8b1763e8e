// The program's icon on its window classes.
#pragma once

#include <windows.h>

// Resource id of the program's icon.
constexpr int kProgramIconId = 100;

// Sets hIcon and hIconSm of `wc` to the program's icon from wc->hInstance,
// large and small. Both are loaded once and shared by every class: a class
// registered without a small icon gets a small copy of its own, made from
// the resource again for each class.
void SetProgramClassIcons(WNDCLASSEXA* wc);
