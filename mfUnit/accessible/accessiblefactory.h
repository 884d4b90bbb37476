#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// What the window's own widgets are for assistive tools: the window itself,
// any plain top-level window, its panels and lines, the grid as a table and
// the preview as an image.
// Qt consults the factory before its own, for every class of an object.
QAccessibleInterface* CreateAccessibleInterface(const QString& className, QObject* object);

// Installs the factory once; the window's constructor calls it before it
// creates any control.
void InstallAccessibleInterfaces();
