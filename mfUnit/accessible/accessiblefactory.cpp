#include "accessiblefactory.h"

#include "accessiblegrid.h"
#include "drawgrid.h"
#include "imagepreview.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QString>
#include <QWidget>

namespace {

QAccessibleInterface* CreateAccessibleInterface(const QString& className, QObject* object)
{
    if (auto* grid = qobject_cast<TDrawGrid*>(object))
        return new TAccessibleGrid(grid);
    if (auto* preview = qobject_cast<TImagePreview*>(object))
        return new QAccessibleWidget(preview, QAccessible::Graphic);
    // Qt's own factory gives its dialogs, menus and main windows their roles
    // under their own class names; a plain widget that is a window reaches
    // QWidget's name, where Qt would give it the role Client.
    if (className == QLatin1String("QWidget")) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget->isWindow())
            return new QAccessibleWidget(widget, QAccessible::Window);
        return nullptr;
    }
    // Qt gives a plain QFrame the role Border, which AT-SPI reports as a frame,
    // the role of a top-level window: screen readers then take a panel for
    // the window and drop the focus events inside it.
    if (className == QLatin1String("QFrame")) {
        auto* frame = static_cast<QFrame*>(object);
        const bool isLine =
            frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
        return new QAccessibleWidget(frame,
                                     isLine ? QAccessible::Separator : QAccessible::Grouping);
    }
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    QAccessible::installFactory(CreateAccessibleInterface);
}
