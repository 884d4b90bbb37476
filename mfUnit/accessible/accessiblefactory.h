#pragma once

// Installs, once, what the window's own widgets are for assistive tools: the
// window itself, any plain top-level window, its panels and lines, the grid as
// a table and the preview as an image. Qt consults the factory before its own,
// for every class of an object; the window's constructor calls this before it
// creates any control.
void InstallAccessibleInterfaces();
