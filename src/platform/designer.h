#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <initializer_list>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// Builds a window's controls from the rows of its layout table, so that each window's
// constructor reads like that table. Places are twips inside the control's container.
namespace platform::design {

// What a row says about a control's look; anything left out keeps the window's own.
struct Look
{
    QString family = {}; // empty: the window's font
    qreal points = 0;    // kept exact (10.5, 29.25), not rounded to whole pixels
    bool bold = false;
    // A colour the layout fixes for the control's background. Text on it is drawn in `text`,
    // black when none is given, whatever the theme, so that a dark theme cannot put light
    // text on it.
    QColor background = {};
    QColor text = {};
    // A single plain line around the control. On a fixed background it is black, as text
    // there is by default, even where the row gives the text a colour of its own.
    bool border = false;
};

Look font(const QString &family, qreal points, bool bold = false);

// One row of a layout table.
struct Row
{
    QString name;
    QRect twips; // left, top, width, height
    QString caption = {};
    Look look = {};
};

// Labels show their caption from the top left corner.
QLabel *label(QWidget *container, const Row &row);
QLabel *image(QWidget *container, const Row &row, const QString &picture);
// A button that clicks on Enter or Return while it has the focus, as on Space, yet is never
// a default button: a window's Enter belongs to its text boxes' own handlers.
QPushButton *button(QWidget *container, const Row &row);
// A frame with its caption; the look's text colour colours the caption only.
QGroupBox *frame(QWidget *container, const Row &row);
// A frame without caption: a sunken border around its controls.
QFrame *panel(QWidget *container, const Row &row);
QLineEdit *textBox(QWidget *container, const Row &row);
QPlainTextEdit *multiLineTextBox(QWidget *container, const Row &row);
// Single selection, kept in the order the items are added.
QListWidget *listBox(QWidget *container, const Row &row);

// The window's caption, and its background where the layout fixes one.
void window(QWidget *window, const QString &caption, const Look &look = {});
// The inner area's size in twips; a main window's menu bar comes on top of it.
void resizeInner(QWidget *window, int width, int height);
// A command right on the menu bar, without a drop-down. The menu bar keeps the usual menu
// colours even when the window has a background of its own.
QAction *menuCommand(QMainWindow *window, const QString &name, const QString &caption);

// F10 drops down the window's first drop-down menu, as GNOME's and KDE's programs do; from
// there the arrow keys go on as after Alt. The menu bar speaks as 「メニュー」 to a screen
// reader.
void menuBarKey(QMainWindow *window);

// Keyboard focus moves through the controls in the order given.
void tabOrder(std::initializer_list<QWidget *> controls);

// The colours of a look, on a control made elsewhere.
void applyColours(QWidget *control, const Look &look);

} // namespace platform::design
