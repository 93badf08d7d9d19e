/*
 * Holds two service pages: one moves an attenuator and limits its opening, the other selects one
 * of eight filters and edits their names. User actions reach each page's model through Run or
 * RunLong, and Sync copies the model's state back to the widgets. The attenuator page also hears
 * from its device: registered callbacks post a message to the page, and OnPageMessage passes the
 * unpacked value to the model. Those callbacks are registered at the end of the constructor and
 * must be removed in the destructor.
 */
#include "service/qt/ServicePages.h"

#include "devices/Attenuator.h"
#include "devices/FilterWheel.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Runs in the device's callback, so it touches no widget and only posts a message. The context is
// an integer made from the page's handle, not a dialog pointer, and the packed value is forwarded
// as it came for OnPageMessage to unpack.
void PostPosition(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_ATTENUATOR_POSITION, a, 0);
}
void PostOpenPosition(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_ATTENUATOR_OPEN_POSITION, a, 0);
}

// A position slider that marks its selection range 0..end under the groove.
class SelectionSlider : public QSlider {
public:
    explicit SelectionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
    void SetSelectionEnd(int end) {
        m_end = end;
        // The end mark is not a QSlider property, so a change to it would not repaint the slider
        // without this request.
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base paints first so that the bar drawn afterwards stays on top.
        QSlider::paintEvent(event);
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int span = maximum() - minimum();
        // An empty range would divide by zero below, and an end at the minimum leaves nothing to
        // mark.
        if (span <= 0 || m_end <= minimum())
            return;
        // Multiplying before dividing keeps the integer result useful. With a groove 200 pixels
        // wide, a range of 0 to 10 and an end of 3, this gives 200 * 3 / 10 = 60 pixels; dividing
        // first would give 0.
        const int x1 = groove.left() + (groove.width() * (m_end - minimum())) / span;
        QPainter painter(this);
        painter.fillRect(QRect(groove.left(), groove.bottom() + 2, x1 - groove.left(), 3),
                         QColor(0, 120, 215));
    }

private:
    int m_end = 0;
};

} // namespace

// ---- Attenuator ---------------------------------------------------------------------------------

CDevAttenuatorDlg::CDevAttenuatorDlg(const QString& title, CDeviceForm* owner, Attenuator* attenuator)
    : CServicePage(std::make_unique<service::AttenuatorPageModel>(title.toStdString(), attenuator, WorkerClock()),
                   owner),
      m_model(static_cast<service::AttenuatorPageModel*>(&Model())), m_device(attenuator) {
    setObjectName(QStringLiteral("CDevAttenuatorDlg"));
    setWindowTitle(QStringLiteral("Attenuator / Shutter Control"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_open = new QPushButton(QStringLiteral("&Open"), this);
    buttons->addWidget(m_close);
    buttons->addWidget(m_open);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* positionGroup = new QGroupBox(this);
    auto* positionGrid = new QGridLayout(positionGroup);
    positionGrid->addWidget(
        new QLabel(QStringLiteral("Current attenuator position\n(Maximum open position is marked by selection.)"),
                   positionGroup),
        0, 0, 1, 3);
    // Sync casts this member back to SelectionSlider, so it has to be created as that type.
    m_position = new SelectionSlider(positionGroup);
    m_position->setObjectName(QStringLiteral("PositionSlider"));
    positionGrid->addWidget(new QLabel(QStringLiteral("Closed"), positionGroup), 1, 0);
    positionGrid->addWidget(m_position, 1, 1);
    positionGrid->addWidget(new QLabel(QStringLiteral("Fully Open"), positionGroup), 1, 2);
    layout->addWidget(positionGroup);

    auto* limitGroup = new QGroupBox(QStringLiteral("Limit maximum attenuator opening to..."), this);
    auto* limitGrid = new QGridLayout(limitGroup);
    m_limit = new QSlider(Qt::Horizontal, limitGroup);
    m_limit->setObjectName(QStringLiteral("LimitSlider"));
    limitGrid->addWidget(new QLabel(QStringLiteral("Closed"), limitGroup), 0, 0);
    limitGrid->addWidget(m_limit, 0, 1);
    limitGrid->addWidget(new QLabel(QStringLiteral("Fully Open"), limitGroup), 0, 2);
    layout->addWidget(limitGroup);
    // Both sliders share one range, so a limit value marks the same place on the position slider.
    // The page step is set to 1 because the Qt default of 10 would skip positions.
    for (QSlider* slider : {m_position, m_limit}) {
        slider->setRange(0, Attenuator::kMaxPosition);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
    }
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    auto* okRow = new QHBoxLayout;
    okRow->addStretch();
    okRow->addWidget(m_ok);
    layout->addLayout(okRow);

    service::AttenuatorPageModel* model = m_model;
    connect(m_open, &QPushButton::clicked, this, [this, model] { Run([model] { model->Open(); }); });
    connect(m_close, &QPushButton::clicked, this, [this, model] { Run([model] { model->Close(); }); });
    // The release signal comes once at the end of a drag, so the positions passed on the way are
    // not sent to the model.
    connect(m_position, &QSlider::sliderReleased, this, &CDevAttenuatorDlg::OnPositionReleased);
    connect(m_limit, &QSlider::sliderReleased, this, &CDevAttenuatorDlg::OnOpenLimitReleased);
    // Keyboard and page steps end where a drag ends.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Qt emits this signal before value() takes on the new position. Going from 3 to 4 with an
        // arrow key, value() still reads 3 here, and the queued call reads 4. Drag moves are left
        // out because the release signal handles them.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, &CDevAttenuatorDlg::OnPositionReleased, Qt::QueuedConnection);
    });
    connect(m_limit, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, &CDevAttenuatorDlg::OnOpenLimitReleased, Qt::QueuedConnection);
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { hide(); });
    // The page also works with a null device, in which case nothing is registered.
    if (m_device) {
        m_device->RegisterCallback(1, &PostPosition, Handle().Context());
        m_device->RegisterCallback(2, &PostOpenPosition, Handle().Context());
    }
    Sync();
}

CDevAttenuatorDlg::~CDevAttenuatorDlg() {
    // Number, function and context must repeat those used at registration. This runs in the
    // derived destructor, while the base part that supplies Handle() still exists.
    if (m_device) {
        m_device->UnregisterCallback(1, &PostPosition, Handle().Context());
        m_device->UnregisterCallback(2, &PostOpenPosition, Handle().Context());
    }
}

void CDevAttenuatorDlg::OnPositionReleased() {
    service::AttenuatorPageModel* model = m_model;
    const int position = m_position->value();
    Run([model, position] { model->PositionReleased(position); });
}

void CDevAttenuatorDlg::OnOpenLimitReleased() {
    service::AttenuatorPageModel* model = m_model;
    const int limit = m_limit->value();
    Run([model, limit] { model->OpenLimitReleased(limit); });
}

void CDevAttenuatorDlg::Sync() {
    const service::AttenuatorPageState s = m_model->State();
    for (QWidget* w : std::initializer_list<QWidget*>{m_open, m_close, m_position, m_limit})
        w->setEnabled(s.enabled);
    // A slider held by the user is left alone, so an incoming position does not pull the handle
    // away during a drag. Calling setValue emits neither of the signals connected above, so
    // showing a state does not send a command back.
    if (!m_position->isSliderDown())
        m_position->setValue(s.position);
    if (!m_limit->isSliderDown())
        m_limit->setValue(s.openPosition);
    m_selectionEnd = s.openPosition;
    static_cast<SelectionSlider*>(m_position)->SetSelectionEnd(s.openPosition);
}

// Only the model is updated here; the sliders change when Sync next runs. Other messages are
// ignored.
void CDevAttenuatorDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_PAGE_ATTENUATOR_POSITION)
        m_model->HeardPosition(devices::UnpackInt(wParam));
    else if (message == WM_PAGE_ATTENUATOR_OPEN_POSITION)
        m_model->HeardOpenPosition(devices::UnpackInt(wParam));
}

// ---- Filter wheel -------------------------------------------------------------------------------

CDevFilterDlg::CDevFilterDlg(const QString& title, CDeviceForm* owner, FilterWheel* wheel)
    : CServicePage(std::make_unique<service::FilterPageModel>(title.toStdString(), wheel, WorkerClock()), owner),
      m_model(static_cast<service::FilterPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevFilterDlg"));
    setWindowTitle(QStringLiteral("Filterwheel"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("&Filter Selection"), this);
    auto* grid = new QGridLayout(group);
    m_radios = new QButtonGroup(this);
    // Button ids run from 0 to 7 while the labels show 1 to 8, so the filter labelled 3 reaches
    // SelectFilter as 2.
    for (int i = 0; i < 8; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("&%1").arg(i + 1), group);
        m_radios->addButton(radio, i);
        m_names[i] = new QLineEdit(group);
        grid->addWidget(radio, i, 0);
        grid->addWidget(m_names[i], i, 1);
    }
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Rese&t"), this);
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_reload = new QPushButton(QStringLiteral("&Reload"), this);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    for (QPushButton* button : {m_reset, m_save, m_reload, ok})
        buttons->addWidget(button);
    buttons->addWidget(MakeCommandStatus(), 1);
    layout->addLayout(buttons);

    service::FilterPageModel* model = m_model;
    // idClicked follows user clicks only, so the setChecked call in Sync does not start another
    // selection.
    connect(m_radios, &QButtonGroup::idClicked, this,
            [this, model](int id) { Run([model, id] { model->SelectFilter(id); }); });
    connect(m_reset, &QPushButton::clicked, this,
            [this, model] { RunLong("Homing the filter wheel...", [model] { model->Reset(); }); });
    connect(m_reload, &QPushButton::clicked, this, [this, model] { Run([model] { model->Reload(); }); });
    connect(m_save, &QPushButton::clicked, this, [this, model] {
        // Edited names exist only in the line edits until this call, so it must come before the
        // model saves. It also keeps widget access out of the closure given to Run.
        TakeNames();
        Run([model] { model->Save(); });
    });
    connect(ok, &QPushButton::clicked, this, [this, model] {
        TakeNames();
        // The page may be destroyed before the completion function runs; the QPointer is then null
        // and hide is skipped.
        QPointer<CDevFilterDlg> self(this);
        Run([model] { model->Ok(); }, [self] {
            if (self)
                self->hide();
        });
    });
    Sync();
}

void CDevFilterDlg::TakeNames() {
    for (int i = 0; i < 8; ++i)
        m_model->SetName(i, m_names[i]->text().toStdString());
}

void CDevFilterDlg::Sync() {
    const service::FilterPageState s = m_model->State();
    for (int i = 0; i < 8; ++i) {
        m_radios->button(i)->setEnabled(s.online);
        m_names[i]->setEnabled(s.online);
        // The field being edited keeps its text, so a Sync does not overwrite a half-typed name.
        // The other fields are refreshed from the model.
        if (!m_names[i]->hasFocus())
            m_names[i]->setText(QString::fromStdString(s.names[i]));
    }
    // button() returns null for an id outside the group, such as 8, and the current choice then
    // stays as it is.
    if (QAbstractButton* selected = m_radios->button(s.selected))
        selected->setChecked(true);
    // Save and Reload follow the online state, whereas Reset and OK are not switched here.
    m_save->setEnabled(s.online);
    m_reload->setEnabled(s.online);
}
