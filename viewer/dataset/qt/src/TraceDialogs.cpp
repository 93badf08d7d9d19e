/*
 * Two dialogs decide which traces of a data set are visible. CTraceSelectDlg works on the live
 * view: its buttons run the view's commands through Act, which then redraws and rebuilds both
 * lists from the data set and the view model. Selections made in the visible list travel the other
 * way through CopySelection. Its cancel path puts back a copy of the data set taken at the
 * opening. CTraceSelectRange instead collects start, step and end in a model and touches the data
 * set on OK.
 */
#include "viewer/dataset/qt/TraceDialogs.h"

#include "datamodel/DataSet.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/DSViewCommands.h"

#include "support/PixelMath.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {
constexpr unsigned kMoveRight = support::ANCHOR_MOVE_RIGHT;
constexpr unsigned kMoveBottom = support::ANCHOR_MOVE_BOTTOM;
constexpr unsigned kStretchRight = support::ANCHOR_STRETCH_RIGHT;
constexpr unsigned kStretchBottom = support::ANCHOR_STRETCH_BOTTOM;
constexpr char kBaselineSuffix[] = " --------- Baseline";
} // namespace

CTraceSelectDlg::CTraceSelectDlg(CDSViewCommands* commands)
    : CResizingDialog(kTemplate, commands->View()), m_commands(commands), m_visible(new QListWidget(this)),
      m_removed(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Trace Manipulation"));
    // The copy has to be taken before any button can change the data set, since reject restores
    // it. Without a data set m_opening stays null and reject restores nothing.
    if (const CDataSet* ds = m_commands->View()->GetDocument().GetDataSet())
        m_opening = std::make_unique<CDataSet>(*ds);
    auto* visibleLabel = new QLabel(QStringLiteral("Visible Traces"), this);
    auto* removedLabel = new QLabel(QStringLiteral("Removed Traces"), this);
    m_visible->setObjectName(QStringLiteral("visibleTraces"));
    m_removed->setObjectName(QStringLiteral("removedTraces"));
    m_visible->setSelectionMode(QAbstractItemView::MultiSelection);
    m_removed->setSelectionMode(QAbstractItemView::MultiSelection);
    // eventFilter watches which list gets the focus and switches the action buttons accordingly.
    m_visible->installEventFilter(this);
    m_removed->installEventFilter(this);

    // The action buttons in a column at the right edge.
    const struct {
        const char* name;
        const char* text;
        // Null for the buttons that are connected one by one further down, because their step is
        // more than a single call to a CDSViewCommands method.
        void (CDSViewCommands::*command)();
    } actions[] = {
        {"remove", "&Remove", nullptr},
        {"selectAll", "Select &All", nullptr},
        {"deselectAll", "&Deselect All", nullptr},
        {"removeOthers", "Remove Others", nullptr},
        {"setBaseline", "Set Baseline", nullptr},
        {"subtractBaseline", "Subtract Baseline", &CDSViewCommands::OnSubtractBaseline},
        {"average", "Average", &CDSViewCommands::OnAverage},
        {"smooth", "Smooth", &CDSViewCommands::OnSmooth},
        {"fit", "Fit", &CDSViewCommands::OnFitting},
        {"simpleMaths", "Simple Maths", &CDSViewCommands::OnSimpleMath},
        {"convert", "Convert...", &CDSViewCommands::OnConvertCDUnits},
        {"thinData", "Thin Data", &CDSViewCommands::OnSelectRange},
    };
    std::vector<QPushButton*> column;
    for (const auto& a : actions) {
        // Position and anchor are left at zero here: the layout below needs the size hints of the
        // whole column before it can place any button.
        QPushButton* button = AddButton(a.name, QString::fromLatin1(a.text), 0, 0, 0);
        column.push_back(button);
        if (a.command) {
            // Copied out of the table, which ends with the constructor while the connected lambda
            // lives on. The inner lambda may capture by reference because Act runs it at once.
            const auto command = a.command;
            connect(button, &QPushButton::clicked, this, [this, command] { Act([&] { (m_commands->*command)(); }); });
        }
        // Buttons in m_actions are disabled while the removed list has the focus; Thin Data stays
        // available.
        if (std::string(a.name) != "thinData")
            m_actions.push_back(button);
    }
    QPushButton* ok = AddButton("ok", QStringLiteral("&OK"), 0, 0, 0);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CTraceSelectDlg::accept);
    QPushButton* unset = AddButton("unsetBaseline", QStringLiteral("Unset Baseline"), 0, 0, 0);
    unset->hide();
    // The arrows between the lists.
    QPushButton* left = AddButton("moveLeft", QStringLiteral("<"), 0, 0, 0);
    QPushButton* right = AddButton("moveRight", QStringLiteral(">"), 0, 0, 0);
    QPushButton* allRight = AddButton("moveAllRight", QStringLiteral(">>"), 0, 0, 0);
    QPushButton* allLeft = AddButton("moveAllLeft", QStringLiteral("<<"), 0, 0, 0);
    const QPushButton* arrows[] = {left, right, allRight, allLeft};

    // Sized from the contents, so that the font decides: the button column
    // sets the height, the lists share it.
    const int margin = 10;
    const int labelHeight = QFontMetrics(font()).height() + 2;
    int buttonHeight = 24;
    int buttonWidth = 110;
    // 24 by 110 is the minimum; one wider or higher button enlarges the whole column.
    for (const QPushButton* b : column) {
        buttonHeight = std::max(buttonHeight, b->sizeHint().height());
        buttonWidth = std::max(buttonWidth, b->sizeHint().width());
    }
    int arrowWidth = 60;
    for (const QPushButton* b : arrows)
        arrowWidth = std::max(arrowWidth, b->sizeHint().width());
    const int step = buttonHeight + 4;
    const int top = 4 + labelHeight + 2;
    const int listWidth = 260;
    const int arrowX = margin + listWidth + 10;
    const int columnX = arrowX + arrowWidth + 20;
    int y = top;
    for (QPushButton* b : column) {
        b->setGeometry(columnX, y, buttonWidth, buttonHeight);
        y += step;
    }
    ok->setGeometry(columnX, y + 10, buttonWidth, buttonHeight);
    // Unset Baseline covers Set Baseline, which is row 4 of the table counted from 0, and
    // FillLists shows one of the two. Reordering the table means changing this row as well.
    unset->setGeometry(columnX, top + 4 * step, buttonWidth, buttonHeight);
    // QRect::bottom is top + height - 1. With labelHeight 18 and buttonHeight 24, step is 28 and
    // top is 24; the twelve buttons end with y at 360, OK sits at 370 and bottom is 393. The
    // second operand, 284 here, is a lower bound for a short column.
    const int bottom = std::max(ok->geometry().bottom(), top + 8 * step + 2 * labelHeight);
    const int lists = bottom - top - labelHeight - 8;
    // The removed list is given room for the four arrows or three eighths of the space, whichever
    // is more, but the visible list keeps at least half. Continuing the numbers: lists is 343, the
    // larger of 120 and 128 is taken off, and visibleHeight is 215. The removed list then starts
    // at 265 and is 129 high.
    const int visibleHeight = std::max(lists - std::max(4 * step + 8, lists * 3 / 8), lists / 2);
    visibleLabel->setGeometry(margin, 4, listWidth, labelHeight);
    m_visible->setGeometry(margin, top, listWidth, visibleHeight);
    const int removedLabelTop = top + visibleHeight + 6;
    removedLabel->setGeometry(margin, removedLabelTop, listWidth, labelHeight);
    const int removedTop = removedLabelTop + labelHeight + 2;
    m_removed->setGeometry(margin, removedTop, listWidth, bottom - removedTop + 1);
    int arrowY = removedTop;
    for (QPushButton* b : {left, right, allRight, allLeft}) {
        b->setGeometry(arrowX, arrowY, arrowWidth, buttonHeight);
        arrowY += step;
    }
    // A larger window gives the visible list the room; the removed list,
    // the arrows and OK keep to the bottom, the buttons to the right.
    AddControlAnchor(m_visible, kStretchRight | kStretchBottom);
    AddControlAnchor(removedLabel, kMoveBottom);
    AddControlAnchor(m_removed, kStretchRight | kMoveBottom);
    for (QPushButton* b : {left, right, allRight, allLeft})
        AddControlAnchor(b, kMoveRight | kMoveBottom);
    for (QPushButton* b : column)
        AddControlAnchor(b, kMoveRight);
    AddControlAnchor(unset, kMoveRight);
    AddControlAnchor(ok, kMoveRight | kMoveBottom);
    resize(columnX + buttonWidth + margin, bottom + margin + 1);

    connect(Button("remove"), &QPushButton::clicked, this, [this] { Act([&] { RemoveSelected(false); }); });
    connect(left, &QPushButton::clicked, this, [this] { Act([&] { RemoveSelected(false); }); });
    connect(Button("removeOthers"), &QPushButton::clicked, this, [this] { Act([&] { RemoveSelected(true); }); });
    connect(allLeft, &QPushButton::clicked, this, [this] {
        // Both commands share one Act, so the lists are rebuilt once, after the removal.
        Act([&] {
            m_commands->Commands().SelectAll();
            RemoveSelected(false);
        });
    });
    // Traces come back unselected; the view's move arrows follow the lists'
    // direction: ">" and ">>" move from "Removed Traces" back to visible.
    connect(right, &QPushButton::clicked, this, [this] { Act([&] { Restore(false); }); });
    connect(allRight, &QPushButton::clicked, this, [this] { Act([&] { Restore(true); }); });
    connect(Button("selectAll"), &QPushButton::clicked, this, [this] { Act([&] { m_commands->Commands().SelectAll(); }); });
    connect(Button("deselectAll"), &QPushButton::clicked, this,
            [this] { Act([&] { m_commands->Commands().DeselectAll(); }); });
    connect(Button("setBaseline"), &QPushButton::clicked, this, [this] {
        Act([&] {
            DSViewModel& model = m_commands->View()->Model();
            // A baseline needs exactly one selected trace. With none or several the lambda returns
            // early, though Act still refreshes the lists.
            if (model.SelectedCount() != 1)
                return;
            // OnToggleBaseline takes no trace argument, so the selected trace is made the current
            // one first.
            model.SetCurrentTrace(model.FirstSelectedTrace());
            m_commands->Commands().OnToggleBaseline();
        });
    });
    connect(unset, &QPushButton::clicked, this, [this] {
        Act([&] {
            if (!m_commands->Commands().HasBaseline())
                return;
            m_commands->Commands().OnUnsetBaseline();
        });
    });
    connect(m_visible, &QListWidget::itemSelectionChanged, this, [this] {
        // FillLists clears and reselects items, which emits this signal too. Without the flag each
        // rebuild would call CopySelection, which calls FillLists again.
        if (m_filling)
            return;
        // An emptied selection disables Remove and is not copied to the model.
        const bool any = !m_visible->selectedItems().isEmpty();
        Button("remove")->setEnabled(any);
        if (any)
            CopySelection();
    });
    // Has to come last: it looks up buttons by name and uses the results unchecked.
    FillLists();
}

// Defined here because deleting m_opening's CDataSet needs the complete type.
CTraceSelectDlg::~CTraceSelectDlg() = default;

QPushButton* CTraceSelectDlg::AddButton(const char* name, const QString& text, int x, int y, unsigned anchor) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    // With autoDefault on, Enter would press whichever button has the focus; switched off, it goes
    // to the default button, OK.
    button->setAutoDefault(false);
    button->setGeometry(x, y, 110, 24);
    if (anchor != 0)
        AddControlAnchor(button, anchor);
    return button;
}

// Finds a button by the object name given in AddButton. An unknown name yields null, which the
// callers do not test for, so the strings have to match.
QPushButton* CTraceSelectDlg::Button(const char* objectName) const {
    return findChild<QPushButton*>(QLatin1String(objectName));
}

// Runs one user action and then refreshes the window. Finish is called after a std::exception too,
// so the lists match whatever the step managed to change; an exception of another type passes
// through and skips it.
template <typename F> void CTraceSelectDlg::Act(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
        // The view's command reported what it could; the lists show the result.
    }
    Finish();
}

void CTraceSelectDlg::Finish() {
    m_commands->Redraw();
    FillLists();
}

// Rebuilds both lists from the data set's trace states and the model's selection flags. Each item
// carries its trace index in UserRole, which the other methods read, so the shown text can be
// altered freely. Without a data set both lists stay empty.
void CTraceSelectDlg::FillLists() {
    m_filling = true;
    m_visible->clear();
    m_removed->clear();
    const CDataSet* ds = m_commands->View()->GetDocument().GetDataSet();
    const DSViewModel& model = m_commands->View()->Model();
    bool baseline = false;
    if (ds != nullptr) {
        const auto& states = ds->GetTraceStates();
        const auto& names = ds->GetTraceLabels();
        const auto& flags = model.SelectionFlags();
        for (std::size_t k = 0; k < states.size(); ++k) {
            // Labels and flags may be shorter than the states: a missing label gives an empty
            // name, a missing flag counts as unselected.
            QString name = QString::fromLatin1(k < names.size() ? names[k].c_str() : "");
            const bool flagged = k < flags.size() && flags[k] == 1;
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, static_cast<int>(k));
            // States 1 and 2 are listed as visible, any other as removed. A trace in state 2 never
            // appears selected: states 1, 2, 0 with all flags set give a selected visible trace,
            // an unselected visible one and a selected removed one.
            if (states[k] == 1 || states[k] == 2) {
                if (static_cast<int>(k) == ds->GetBaselineIndex()) {
                    name += QLatin1String(kBaselineSuffix);
                    baseline = true;
                }
                item->setText(name);
                m_visible->addItem(item);
                // Selecting works only on an item that already belongs to a list, so this follows
                // addItem.
                item->setSelected(flagged && states[k] == 1);
            } else {
                item->setText(name);
                m_removed->addItem(item);
                item->setSelected(flagged);
            }
        }
    }
    // A baseline trace among the removed ones does not count here, so Set Baseline is offered
    // then.
    Button("unsetBaseline")->setVisible(baseline);
    Button("setBaseline")->setVisible(!baseline);
    Button("remove")->setEnabled(!m_visible->selectedItems().isEmpty());
    m_filling = false;
}

// Makes the visible list's selection the model's selection. All flags are cleared first, those of
// removed traces included, then the selected items are flagged again.
void CTraceSelectDlg::CopySelection() {
    DSViewModel& model = m_commands->View()->Model();
    const CDataSet* ds = m_commands->View()->GetDocument().GetDataSet();
    if (ds == nullptr)
        return;
    for (std::size_t i = 0; i < model.SelectionFlags().size(); ++i)
        model.SelectTrace(static_cast<int>(i), false);
    int count = 0;
    for (QListWidgetItem* item : m_visible->selectedItems()) {
        const int k = item->data(Qt::UserRole).toInt();
        model.SelectTrace(k, true);
        // Traces in state 2 are passed to SelectTrace but left out of the count. Selecting one
        // trace in state 1 and one in state 2 gives a count of 1, and FillLists then shows the
        // second unselected.
        if (static_cast<std::size_t>(k) < ds->GetTraceStates().size() && ds->GetTraceStates()[std::size_t(k)] != 2)
            ++count;
    }
    model.SetSelectedCount(count);
    model.SelectionChanged();
    m_commands->Redraw();
    // Deletes the list items, so it has to follow the last use of them.
    FillLists();
}

// Works on the model's selection, not on the list, and relies on CopySelection having passed on
// the user's clicks. True stands for Remove Others.
void CTraceSelectDlg::RemoveSelected(bool unselected) {
    m_commands->Commands().OnRemoveSelected(unselected);
}

// Brings back the selected removed traces, or all of them. The removed list's selection is not
// copied to the model, so it is read from the items here, before Act rebuilds the list.
void CTraceSelectDlg::Restore(bool all) {
    std::vector<int> indices;
    for (int i = 0; i < m_removed->count(); ++i) {
        QListWidgetItem* item = m_removed->item(i);
        if (all || item->isSelected())
            indices.push_back(item->data(Qt::UserRole).toInt());
    }
    m_commands->Commands().RestoreTraces(indices);
    m_commands->View()->Model().RestartSelection();
}

// Focus in the visible list enables the action buttons, focus in the removed list disables them,
// and focus elsewhere leaves them alone. The event is passed on to the base class in every case.
bool CTraceSelectDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const bool enable = watched == m_visible;
        if (watched == m_visible || watched == m_removed)
            for (QPushButton* b : m_actions)
                b->setEnabled(enable);
        // The loop has just enabled Remove with the others, so it is set again according to the
        // selection.
        if (enable)
            Button("remove")->setEnabled(!m_visible->selectedItems().isEmpty());
    }
    return CResizingDialog::eventFilter(watched, event);
}

void CTraceSelectDlg::accept() {
    if (!m_visible->selectedItems().isEmpty())
        CopySelection();
    CResizingDialog::accept();
}

// Qt also routes Escape and the window's close button here. The buttons change the document at
// once, so going back takes the whole saved data set, not a list of steps.
void CTraceSelectDlg::reject() {
    // Cancel: the window gets back the data set of the opening.
    if (m_opening)
        m_commands->View()->GetDocument().SetDataSet(*m_opening, CDSDoc::kHintNewDataSet);
    CResizingDialog::reject();
}

// ---- Visible Trace Range ---------------------------------------------------------------

CTraceSelectRange::CTraceSelectRange(QWidget* parent, CDataSet& dataSet)
    : QDialog(parent), m_dataSet(dataSet), m_model(dataSet.GetTraceCount()), m_start(new QSpinBox(this)),
      m_step(new QSpinBox(this)), m_end(new QSpinBox(this)) {
    setWindowTitle(QStringLiteral("Visible Trace Range"));
    for (QSpinBox* box : {m_start, m_step, m_end}) {
        // Wide limits let a typed value reach m_model, which has the last word: ShowValues writes
        // its numbers back into the boxes.
        box->setRange(-100000000, 10000000);
        // Without this, typing 12 would send 1 to the model first, and ShowValues would rewrite
        // the box in the middle of the entry.
        box->setKeyboardTracking(false);
    }
    m_start->setObjectName(QStringLiteral("start"));
    m_step->setObjectName(QStringLiteral("step"));
    m_end->setObjectName(QStringLiteral("end"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Start:"), m_start);
    form->addRow(QStringLiteral("Step:"), m_step);
    form->addRow(QStringLiteral("End:"), m_end);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTraceSelectRange::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    ShowValues();
    // All three boxes are refreshed after one edit, so they show the model's state even where the
    // edit affected the other values.
    connect(m_start, &QSpinBox::valueChanged, this, [this](int v) {
        m_model.EditStart(v);
        ShowValues();
    });
    connect(m_end, &QSpinBox::valueChanged, this, [this](int v) {
        m_model.EditEnd(v);
        ShowValues();
    });
    connect(m_step, &QSpinBox::valueChanged, this, [this](int v) {
        m_model.EditStep(v);
        ShowValues();
    });
}

// The blockers keep setValue from emitting valueChanged, which would feed the model's own values
// back to it as user edits.
void CTraceSelectRange::ShowValues() {
    const QSignalBlocker a(m_start), b(m_step), c(m_end);
    m_start->setValue(static_cast<int>(m_model.Start()));
    m_step->setValue(static_cast<int>(m_model.Step()));
    m_end->setValue(static_cast<int>(m_model.End()));
}

// The data set is first changed here, so Cancel leaves it untouched. It is held by reference and
// has to outlive the dialog.
void CTraceSelectRange::accept() {
    m_model.Apply(m_dataSet);
    QDialog::accept();
}
