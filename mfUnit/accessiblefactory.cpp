#include "accessiblefactory.h"

#include "accessiblegrid.h"
#include "drawgrid.h"
#include "imagepreview.h"
#include "mainform.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QString>

QAccessibleInterface* CreateAccessibleInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("TMainForm"))
        return new QAccessibleWidget(static_cast<TMainForm*>(object), QAccessible::Window);
    if (className == QLatin1String("TDrawGrid"))
        return new TAccessibleGrid(static_cast<TDrawGrid*>(object));
    if (className == QLatin1String("TImagePreview"))
        return new QAccessibleWidget(static_cast<TImagePreview*>(object), QAccessible::Graphic);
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

void InstallAccessibleInterfaces()
{
    QAccessible::installFactory(CreateAccessibleInterface);
}
