/*
 * Clicks, messages and data store exchanges are handed to m_model, and Show() then copies the
 * model's state back into the widgets. The check box works the other way round: its handler passes
 * the new state to the model without a refresh. The constructor creates and connects every widget
 * before Init(), and the destructor calls Shutdown().
 */
#include "panes/qt/MiscWin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

CMiscWin::CMiscWin(QWidget* parent, MiscModel::Devices devices)
    : MessageWindow<QWidget>(parent), m_host(this, Handle()), m_model(m_host, devices) {
    setObjectName(QStringLiteral("MiscWin"));
    auto* grid = new QGridLayout(this);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumWidth(110);
    m_hv = new QPushButton(this);
    m_hv->setObjectName(QStringLiteral("zeroHv"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_open = new QPushButton(QStringLiteral("&Open"), this);
    m_open->setObjectName(QStringLiteral("open"));
    m_autoShutter = new QCheckBox(QStringLiteral("&AutoShutter"), this);
    m_autoShutter->setObjectName(QStringLiteral("autoShutter"));
    grid->addWidget(m_picture, 0, 0, 2, 1);
    grid->addWidget(m_open, 0, 1);
    grid->addWidget(m_close, 1, 1);
    grid->addWidget(m_autoShutter, 2, 0);
    grid->addWidget(m_hv, 2, 1);

    connect(m_close, &QPushButton::clicked, this, [this] { m_model.OnClose(); Show(); });
    connect(m_open, &QPushButton::clicked, this, [this] { m_model.OnOpen(); Show(); });
    connect(m_hv, &QPushButton::clicked, this, [this] { m_model.OnZeroHV(); Show(); });
    connect(m_autoShutter, &QCheckBox::toggled, this,
            [this](bool on) { m_model.OnAutoShutterClicked(on); });

    // Init() comes before the first Show() so that the window opens with the model's initialised
    // state; Show() uses the widget pointers, so they must be set by now.
    m_model.Init();
    Show();
}

CMiscWin::~CMiscWin() { m_model.Shutdown(); }

// Any number other than the two shutter constants is taken as an attenuator, so a 3 that matches
// neither gives "Attenuator 3".
QString CMiscWin::PictureText(int picture) {
    if (picture == MiscModel::kShutterOpenPicture) return QStringLiteral("Shutter open");
    if (picture == MiscModel::kShutterClosedPicture) return QStringLiteral("Shutter closed");
    return QStringLiteral("Attenuator %1").arg(picture);
}

void CMiscWin::Show() {
    // setChecked() emits toggled when the state changes; unblocked, a refresh would come back to
    // the model as if the user had clicked.
    const QSignalBlocker block(m_autoShutter);
    m_autoShutter->setChecked(m_model.autoShutter);
    m_hv->setText(QString::fromLatin1(m_model.hvButtonText.c_str()));
    m_picture->setText(PictureText(m_model.picture));
    // The three buttons are locked during a run, while the check box stays usable.
    for (QPushButton* instrument : {m_open, m_close, m_hv})
        instrument->setEnabled(!m_model.runGoing);
}

bool CMiscWin::ExchangeDataStore(DataStore& store, int direction) {
    const bool result = m_model.ExchangeDataStore(store, direction);
    Show();
    return result;
}

intptr_t CMiscWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}

intptr_t CMiscWin::OnMessageValue(const PrivateMessage& message) {
    const intptr_t result = m_model.OnMessageValue(message);
    Show();
    return result;
}
