/*
 * Shows the status of a VR5000 device on a stacked page and tests its trigger on request. The
 * model talks to the device and leaves its answers as text, which the page copies into two
 * read-only fields. The widgets exist only after OnInitDialog has run.
 */
#include "panes/qt/VRSHUWin.h"

#include "devices/DevicePointers.h"
#include "shell/PrivateMessages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CVRSHUWin::CVRSHUWin(QWidget* parent) : CVRSHUWin(g_VR5K, parent) {}

CVRSHUWin::CVRSHUWin(SSC* device, QWidget* parent)
    : CStackedPageEx(VRShuModel::kPageId, parent), m_model(device) {
    setObjectName(QStringLiteral("VRSHUWin"));
}

bool CVRSHUWin::OnInitDialog() {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("VR5000"), this);
    auto* grid = new QGridLayout(group);
    m_status = new QLineEdit(group);
    m_status->setReadOnly(true);
    m_trigger = new QLineEdit(group);
    m_trigger->setReadOnly(true);
    m_test = new QPushButton(QStringLiteral("Test trigger status"), group);
    grid->addWidget(new QLabel(QStringLiteral("Status:"), group), 0, 0);
    grid->addWidget(m_status, 0, 1);
    grid->addWidget(m_test, 1, 0);
    grid->addWidget(m_trigger, 1, 1);
    layout->addWidget(group);
    connect(m_test, &QPushButton::clicked, this, [this] {
        m_model.OnTestTrigger();
        m_trigger->setText(QString::fromLatin1(m_model.triggerText.c_str()));
    });
    // The model is initialised last, and its status text is copied once here; later only the
    // trigger field is written again.
    m_model.Init();
    m_status->setText(QString::fromLatin1(m_model.statusText.c_str()));
    return true;
}

void CVRSHUWin::OnPageActivated(int32_t value) { m_model.OnPageActivated(value != 0); }

intptr_t CVRSHUWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // A refresh is answered here and kept from the base class, so it changes nothing on this page;
    // other messages go on to the base.
    if (message == WM_REFRESH) return 0;
    return CStackedPageEx::OnPrivateMessage(message, wParam, lParam);
}
