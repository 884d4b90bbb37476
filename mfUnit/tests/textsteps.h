#pragma once

// Scripts of steps that drive the result text control, one vocabulary for
// every test that types, pastes or edits in it:
//   type:abc      a key press a character (QTest's own typing knows only ASCII)
//   keytext:x     one key press carrying this text and no key code
//   key:Return    a key: Return, shift+Return, Tab, Backspace, Left, Delete
//   seq:Undo      a standard key sequence: Paste, Copy, SelectAll, Undo, Redo,
//                 MoveToEndOfDocument
//   paste:a\rb    the text through the clipboard
//   drop:a\rb     the text dropped onto the control
//   im:abc        the text committed by an input method
//   insert:abc    the text put in past every filter of the control
//   caret:5       the caret to this position
//   pieces:4      long lines held in pieces of this length
//   font, resize  another font; half the size (long lines rewrapped)
//   clearmark     the modified mark cleared
//   clear         the text emptied
// A test adds steps of its own (such as "add") through `extra`. A step that
// neither knows is reported, so that a misspelt step fails its test.

#include "resultmemo.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QStringList>
#include <QTest>

#include <functional>
#include <map>
#include <utility>

namespace TestSupport {

// Extra steps by kind; each gets the text after "kind:".
using ExtraSteps = std::map<QString, std::function<void(const QString&)>>;

inline void PasteText(TResultMemo& memo, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(&memo, QKeySequence::Paste);
}

inline void DropText(TResultMemo& memo, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint point = memo.viewport()->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &move);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &drop);
}

inline void CommitThroughInputMethod(TResultMemo& memo, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(&memo, &event);
}

inline void TypeOneKey(TResultMemo& memo, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&memo, &press);
}

inline void TypeText(TResultMemo& memo, const QString& text)
{
    for (const QChar character : text) {
        if (character.unicode() < 0x80)
            QTest::keyClick(&memo, character.toLatin1());
        else
            TypeOneKey(memo, character);
    }
}

// Runs one step; false for a step of a kind or a name it does not know.
inline bool RunTextStep(TResultMemo& memo, const QString& step, const ExtraSteps& extra)
{
    const QString kind = step.section(u':', 0, 0);
    const QString argument = step.mid(kind.size() + 1);
    static const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {"Return", {Qt::Key_Return, Qt::NoModifier}},
        {"shift+Return", {Qt::Key_Return, Qt::ShiftModifier}},
        {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
        {"Backspace", {Qt::Key_Backspace, Qt::NoModifier}},
        {"Left", {Qt::Key_Left, Qt::NoModifier}},
        {"Delete", {Qt::Key_Delete, Qt::NoModifier}},
    };
    static const std::map<QString, QKeySequence::StandardKey> sequences = {
        {"Paste", QKeySequence::Paste},
        {"Copy", QKeySequence::Copy},
        {"SelectAll", QKeySequence::SelectAll},
        {"Undo", QKeySequence::Undo},
        {"Redo", QKeySequence::Redo},
        {"MoveToEndOfDocument", QKeySequence::MoveToEndOfDocument},
    };

    if (const auto own = extra.find(kind); own != extra.end()) {
        own->second(argument);
    } else if (kind == "type") {
        TypeText(memo, argument);
    } else if (kind == "keytext") {
        TypeOneKey(memo, argument);
    } else if (kind == "key") {
        const auto key = keys.find(argument);
        if (key == keys.end())
            return false;
        QTest::keyClick(&memo, key->second.first, key->second.second);
    } else if (kind == "seq") {
        const auto sequence = sequences.find(argument);
        if (sequence == sequences.end())
            return false;
        QTest::keySequence(&memo, sequence->second);
    } else if (kind == "paste") {
        PasteText(memo, argument);
    } else if (kind == "drop") {
        DropText(memo, argument);
    } else if (kind == "im") {
        CommitThroughInputMethod(memo, argument);
    } else if (kind == "insert") {
        memo.insertPlainText(argument);
        QCoreApplication::processEvents();
    } else if (kind == "caret") {
        QTextCursor cursor = memo.textCursor();
        cursor.setPosition(argument.toInt());
        memo.setTextCursor(cursor);
    } else if (kind == "pieces") {
        memo.setMaximumPieceLength(argument.toInt());
    } else if (kind == "font") {
        memo.setFont(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
        QCoreApplication::processEvents();
    } else if (kind == "resize") {
        memo.resize(memo.width() / 2, memo.height() / 2);
        QCoreApplication::processEvents();
    } else if (kind == "clearmark") {
        memo.setModified(false);
    } else if (kind == "clear") {
        memo.clearText();
    } else {
        return false;
    }
    return true;
}

// Runs the steps in order; the first step it does not know, or an empty
// string once all have run: QCOMPARE(RunTextSteps(...), QString()).
inline QString RunTextSteps(TResultMemo& memo, const QStringList& steps,
                            const ExtraSteps& extra = {})
{
    for (const QString& step : steps) {
        if (!RunTextStep(memo, step, extra))
            return QStringLiteral("unknown step \"%1\"").arg(step);
    }
    return {};
}

} // namespace TestSupport
