/*
 * Builds the viewer's small input dialogs and a line edit that filters keys as they are typed.
 * Each dialog overrides accept() so that OK first checks the input; a refusal shows a message and
 * leaves the dialog open. The math and property dialogs keep their result in members, set only
 * once the input passes. The range dialog instead sends limits to its view while it is still open,
 * on Apply, Reset and OK. The property list stays empty until SetStore gets a store.
 */
#include "viewer/dataset/qt/DSDialogs.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"
#include "viewer/dataset/qt/DSView.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString ToText(const std::string& text) { return QString::fromStdString(text); }

// Focus and selection come after the message box has closed, so the user's next keystroke replaces
// the refused text.
void RefuseEdit(QLineEdit* edit, const std::string& message) {
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", message.c_str());
    edit->setFocus();
    edit->selectAll();
}

} // namespace

// ---- CRangeEdit ---------------------------------------------------------------------

void CRangeEdit::keyPressEvent(QKeyEvent* event) {
    // Decides key by key from the text held before the key takes effect. Ctrl+V passes straight to
    // QLineEdit, so pasted text is not filtered here.
    const QString text = event->text();
    // Keys without a character (moves, shortcuts) and control characters
    // other than delete are the edit's own.
    if (text.size() == 1 && (text[0].unicode() >= 32 || text[0].unicode() == 8) && event->modifiers() != Qt::ControlModifier) {
        const char16_t c = text[0].unicode();
        // The range test comes first, so the cast to char only sees 0 to 127: "é" (233) is dropped
        // without asking RangeEditAccepts.
        if (c > 127 || !RangeEditAccepts(this->text().toStdString(), static_cast<char>(c))) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// ---- CSimpleMathDlg -----------------------------------------------------------------

CSimpleMathDlg::CSimpleMathDlg(QWidget* parent)
    : QDialog(parent), m_constant(new QLineEdit(this)), m_operations(new QButtonGroup(this)) {
    setWindowTitle(QStringLiteral("Simple Math"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Operation"), this);
    auto* row = new QHBoxLayout(group);
    const char* names[] = {"+", "-", "x", "/"};
    // The button id is the index into names and is what the model stores as its operation, so "x"
    // is 2. Reordering names changes what a stored operation means.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(names[i]), group);
        m_operations->addButton(button, i);
        row->addWidget(button);
    }
    m_operations->button(m_model.operation)->setChecked(true);
    layout->addWidget(group);
    auto* constantRow = new QHBoxLayout();
    constantRow->addWidget(new QLabel(QStringLiteral("Constant"), this));
    m_constant->setText(ToText(DialogNumberText(m_model.constant)));
    constantRow->addWidget(m_constant, 1);
    layout->addLayout(constantRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSimpleMathDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSimpleMathDlg::reject);
    layout->addWidget(buttons);
}

void CSimpleMathDlg::accept() {
    const std::optional<float> constant = DialogFloat(m_constant->text().toStdString());
    if (!constant) {
        RefuseEdit(m_constant, kEnterNumberText);
        return;
    }
    m_model.constant = *constant;
    // checkedId() is -1 when no button is checked; that falls back to 0, "+".
    m_model.operation = m_operations->checkedId() < 0 ? 0 : m_operations->checkedId();
    QDialog::accept();
}

// ---- CSetRangesDlg ------------------------------------------------------------------

CSetRangesDlg::CSetRangesDlg(CDSView* view, double xMin, double xMax, double yMin, double yMax, int xLog,
                             int yLog, QWidget* parent)
    : QDialog(parent != nullptr ? parent : view),
      // The edits hold 32-bit values; Reset returns the 64-bit limits.
      m_model(xMin, xMax, yMin, yMax, xLog, yLog), m_view(view),
      m_apply(new QPushButton(QStringLiteral("&Apply"), this)),
      m_reset(new QPushButton(QStringLiteral("Reset"), this)) {
    setWindowTitle(QStringLiteral("Select Range"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    const char* axes[] = {"X-Axis", "Y-Axis"};
    grid->addWidget(new QLabel(QStringLiteral("Min"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Max"), this), 0, 2);
    for (int axis = 0; axis < 2; ++axis) {
        grid->addWidget(new QLabel(QString::fromLatin1(axes[axis]), this), axis + 1, 0);
        for (int end = 0; end < 2; ++end) {
            auto* edit = new QLineEdit(this);
            // Order is X min, X max, Y min, Y max: the Y maximum (axis 1, end 1) lands at index 3.
            // Show, Apply and the field number from Read all rely on it.
            m_edits[static_cast<std::size_t>(axis * 2 + end)] = edit;
            grid->addWidget(edit, axis + 1, end + 1);
        }
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(m_apply, QDialogButtonBox::ApplyRole);
    buttons->addButton(m_reset, QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetRangesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSetRangesDlg::reject);
    connect(m_apply, &QPushButton::clicked, this, &CSetRangesDlg::Apply);
    connect(m_reset, &QPushButton::clicked, this, &CSetRangesDlg::Reset);
    layout->addWidget(buttons);

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseDelayMs);
    // Calls the base accept directly: this class's own would apply the limits again and restart
    // the timer, so the dialog would never close.
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { QDialog::accept(); });
    Show(m_model.InitialTexts());
}

void CSetRangesDlg::Show(const std::array<std::string, 4>& texts) {
    for (std::size_t i = 0; i < 4; ++i)
        m_edits[i]->setText(ToText(texts[i]));
}

void CSetRangesDlg::Send(const SetRangesModel::Limits& limits) {
    if (m_view)
        m_view->OnPlotLimits(limits.data());
}

// Nothing reaches the view unless Read accepts all four texts. The result tells accept() whether
// it may start closing.
bool CSetRangesDlg::Apply() {
    std::array<std::string, 4> texts;
    for (std::size_t i = 0; i < 4; ++i)
        texts[i] = m_edits[i]->text().toStdString();
    const SetRangesModel::Exchange read = m_model.Read(texts);
    m_valid = read.valid;
    if (!read.valid) {
        RefuseEdit(m_edits[static_cast<std::size_t>(read.field)], read.message);
        return false;
    }
    Send(read.limits);
    return true;
}

// Sends the model's limits without reading the edits back, so refused text cannot block a reset.
void CSetRangesDlg::Reset() {
    Show(m_model.InitialTexts());
    Send(m_model.Initial());
}

void CSetRangesDlg::accept() {
    // A second OK during the closing delay would send the limits again and restart the delay.
    if (m_closeTimer.isActive())
        return;
    if (Apply())
        m_closeTimer.start();
}

// ---- CSelectDlg ---------------------------------------------------------------------

CSelectDlg::CSelectDlg(QWidget* parent) : QDialog(parent), m_list(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Windows"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select Property:"), this));
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSelectDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSelectDlg::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CSelectDlg::accept);
    layout->addWidget(buttons);
}

// Keeps the bare pointer without owning the store. Clearing comes before the null check, so a null
// store also empties the list.
void CSelectDlg::SetStore(const DataStore* store) {
    m_store = store;
    m_list->clear();
    if (m_store == nullptr)
        return;
    for (const std::string& name : SelectablePropertyNames(*m_store))
        m_list->addItem(ToText(name));
}

void CSelectDlg::accept() {
    // An item can be current without being selected, for instance after Ctrl+click deselects it;
    // that counts as no choice.
    const int row = m_list->currentItem() != nullptr && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    if (row < 0) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", kSelectPropertyText);
        return;
    }
    // CDSFrame::NewWindowCommand passes this row on as the property to plot, so the list order
    // matters.
    m_selection = row;
    QDialog::accept();
}
