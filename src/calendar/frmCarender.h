#pragma once

#include "platform/form.h"

#include <QWidget>
#include <array>

class QLabel;
class QPushButton;

// The month calendar: a grid of day numbers under the weekday names, stepped a month at a
// time by two arrow pictures. It only displays; clicking a day does nothing.
class frmCarender : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmCarender(platform::WindowRuntime &runtime);

    QLabel *lblTitle = nullptr;
    std::array<QLabel *, 7> lblWeek{};
    std::array<QLabel *, 37> lblDay{};
    QLabel *Image1 = nullptr; // previous month
    QLabel *Image2 = nullptr; // next month
    QPushButton *Command1 = nullptr;

    void Form_Load();
    void Image1_Click();
    void Image2_Click();
    void Command1_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStep(int months);
    void fillGrid();
    void setTitle(const QString &title);

    int m_year = 0;
    int m_month = 0;
    int m_today = 0;
};
