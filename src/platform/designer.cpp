#include "platform/designer.h"

#include "platform/contrast.h"
#include "platform/geometry.h"

#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionGroupBox>

namespace platform::design {

namespace {

const QColor kDefaultText(0, 0, 0);

class Button final : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Without being a default button, a push button lets Enter pass to its window.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !event->isAutoRepeat() &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

class BorderedLabel final : public QLabel
{
public:
    BorderedLabel(QWidget *parent, const QColor &border) : QLabel(parent), m_border(border)
    {
        // Keeps the text clear of the line, which is drawn over the frame's own.
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_border.isValid())
            return; // the frame's own line is in the theme's text colour
        QPainter painter(this);
        painter.setPen(m_border);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor m_border;
};

// A proxy over the application's style rather than a style sheet: a style sheet puts its
// rule matching on every paint under the control and every child of it.
class CaptionColourStyle final : public QProxyStyle
{
public:
    CaptionColourStyle(const QColor &colour)
        : QProxyStyle(QApplication::style()->name()), m_colour(colour)
    {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !box) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Styles take the caption's colour either from textColor or from WindowText; only
        // the caption is drawn in either.
        // The caption sits on the window's colour, which the theme chooses.
        const QColor readable = readableOn(m_colour, box->palette.color(QPalette::Window),
                                           contrastFor(widget ? widget->font().pointSizeF() : 0));
        QStyleOptionGroupBox coloured(*box);
        coloured.textColor = readable;
        coloured.palette.setColor(QPalette::WindowText, readable);
        QProxyStyle::drawComplexControl(control, &coloured, painter, widget);
    }

private:
    QColor m_colour;
};

// One style per caption colour for the whole run; the application object owns them.
QStyle *captionStyle(const QColor &colour)
{
    static QHash<QRgb, QPointer<QStyle>> styles;
    QPointer<QStyle> &style = styles[colour.rgba()];
    if (!style) {
        style = new CaptionColourStyle(colour);
        style->setParent(qApp);
    }
    return style;
}

template <class W> W *place(W *control, const Row &row)
{
    control->setObjectName(row.name);
    control->setGeometry(twipsRect(row.twips.x(), row.twips.y(), row.twips.width(),
                                   row.twips.height(), control->parentWidget()));
    if (!row.look.family.isEmpty()) {
        QFont font(row.look.family);
        font.setPointSizeF(row.look.points);
        font.setWeight(row.look.bold ? QFont::Bold : QFont::Normal);
        control->setFont(font);
    }
    applyColours(control, row.look);
    return control;
}

// The application's own colours for every role a window's look may fix, so that a window's
// background does not reach the control.
QPalette applicationColours(const QWidget *widget)
{
    const QPalette application = QApplication::palette(widget);
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::WindowText, QPalette::Text})
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            palette.setBrush(QPalette::ColorGroup(group), role,
                             application.brush(QPalette::ColorGroup(group), role));
    return palette;
}

// Keeps a control in the application's colours as the theme changes: its explicit palette
// would otherwise hold on to the colours of the theme it was made under. Only the application
// object itself hears of the change.
class ApplicationColours final : public QObject
{
public:
    explicit ApplicationColours(QWidget *control) : QObject(control), m_control(control)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            m_control->setPalette(applicationColours(m_control));
        return false;
    }

private:
    QWidget *m_control;
};

} // namespace

Look font(const QString &family, qreal points, bool bold)
{
    return {.family = family, .points = points, .bold = bold};
}

void applyColours(QWidget *control, const Look &look)
{
    if (!look.background.isValid() && !look.text.isValid())
        return;
    QPalette palette = control->palette();
    if (look.background.isValid()) {
        // Labels and frames fill with Window, text boxes with Base.
        palette.setColor(QPalette::Window, look.background);
        palette.setColor(QPalette::Base, look.background);
        control->setAutoFillBackground(true);
    }
    if (look.text.isValid() || look.background.isValid()) {
        // On the container's colour when the look fixes none: a theme's, dark or light.
        const QColor text =
            readableOn(look.text.isValid() ? look.text : kDefaultText,
                       palette.color(QPalette::Window), contrastFor(control->font().pointSizeF()));
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
    }
    control->setPalette(palette);
}

QLabel *label(QWidget *container, const Row &row)
{
    QLabel *control = nullptr;
    if (row.look.border)
        control =
            new BorderedLabel(container, row.look.background.isValid() ? kDefaultText : QColor());
    else
        control = new QLabel(container);
    control->setText(row.caption);
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return place(control, row);
}

QLabel *image(QWidget *container, const Row &row, const QString &picture)
{
    QLabel *control = label(container, row);
    control->setPixmap(QPixmap(picture));
    return control;
}

QPushButton *button(QWidget *container, const Row &row)
{
    auto *control = new Button(row.caption, container);
    control->setAutoDefault(false);
    control->setDefault(false);
    return place<QPushButton>(control, row);
}

QGroupBox *frame(QWidget *container, const Row &row)
{
    auto *control = new QGroupBox(row.caption, container);
    Row uncoloured = row;
    uncoloured.look.text = QColor();
    place(control, uncoloured);
    if (row.look.text.isValid())
        control->setStyle(captionStyle(row.look.text));
    return control;
}

QFrame *panel(QWidget *container, const Row &row)
{
    auto *control = new QFrame(container);
    control->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return place(control, row);
}

QLineEdit *textBox(QWidget *container, const Row &row)
{
    auto *control = new QLineEdit(row.caption, container);
    return place(control, row);
}

QPlainTextEdit *multiLineTextBox(QWidget *container, const Row &row)
{
    auto *control = new QPlainTextEdit(row.caption, container);
    control->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    control->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return place(control, row);
}

QListWidget *listBox(QWidget *container, const Row &row)
{
    auto *control = new QListWidget(container);
    control->setSelectionMode(QAbstractItemView::SingleSelection);
    control->setSortingEnabled(false);
    return place(control, row);
}

void window(QWidget *window, const QString &caption, const Look &look)
{
    window->setWindowTitle(caption);
    applyColours(window, look);
}

void resizeInner(QWidget *window, int width, int height)
{
    const QSize inner = twipsSize(width, height, window);
    const auto *main = qobject_cast<QMainWindow *>(window);
    const int bar =
        main && main->menuWidget() ? main->menuWidget()->heightForWidth(inner.width()) : 0;
    window->resize(inner.width(), inner.height() + bar);
}

QAction *menuCommand(QMainWindow *window, const QString &name, const QString &caption)
{
    QMenuBar *bar = window->menuBar();
    // Commands sit on the menu bar itself; a desktop's global menu would export only the
    // drop-downs and lose them.
    bar->setNativeMenuBar(false);
    bar->setObjectName(QStringLiteral("menuBar"));
    const QString keeper = QStringLiteral("applicationColours");
    if (!bar->findChild<QObject *>(keeper, Qt::FindDirectChildrenOnly)) {
        bar->setPalette(applicationColours(bar));
        (new ApplicationColours(bar))->setObjectName(keeper);
    }
    QAction *command = bar->addAction(caption);
    command->setObjectName(name);
    bar->setAccessibleName(QStringLiteral("メニュー"));
    return command;
}

void menuBarKey(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    bar->setAccessibleName(QStringLiteral("メニュー"));
    const QString name = QStringLiteral("menuBarKey");
    if (window->findChild<QShortcut *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    key->setObjectName(name);
    QObject::connect(key, &QShortcut::activated, bar, [bar] {
        // Qt offers no way into the bar's Alt mode; the open first menu is what F10 gives
        // elsewhere on the desktop.
        const QList<QAction *> actions = bar->actions();
        for (QAction *action : actions) {
            if (action->menu() && action->isVisible() && action->isEnabled()) {
                bar->setActiveAction(action);
                return;
            }
        }
    });
}

void tabOrder(std::initializer_list<QWidget *> controls)
{
    QWidget *previous = nullptr;
    for (QWidget *control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace platform::design
