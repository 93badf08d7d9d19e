/*
 * Creates the trace view's named actions and runs them, with a dialog where one is needed, while
 * m_cmds makes the changes to the data. A trigger goes through the lambda in AddAction, which
 * checks IsEnabled, calls the handler, stops exceptions and redraws. Several handlers follow the
 * pattern prepare, dialog, apply, and some have to finish with EndFit or RestartSelection. The
 * view asks IsEnabled for its context menus too, so both places obey the same rules. One smoothing
 * filter is kept between calls.
 */
#include "viewer/dataset/qt/DSViewCommands.h"

#include "viewer/dataset/ComplianceStamp.h"
#include "datamodel/FitModels.h"
#include "datamodel/Smoothing.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"
#include "viewer/dataset/qt/ConvertDlg.h"
#include "viewer/dataset/qt/DSDialogs.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/dataset/qt/DSViewSave.h"
#include "viewer/dataset/qt/TextDialogs.h"
#include "viewer/dataset/qt/TraceDialogs.h"
#include "viewer/fitting/qt/MultiFitDlg.h"
#include "viewer/fitting/qt/SGSettingDlg.h"
#include "viewer/plot/qt/PlotFonts.h"

#include <QAction>
#include <QFile>
#include <QMetaObject>

#include <exception>

// The view becomes the parent, and m_cmds is built on its document and model, so the view must
// have its model before it creates this object.
CDSViewCommands::CDSViewCommands(CDSView* view)
    : QObject(view), m_view(view), m_cmds(view->GetDocument(), view->Model()),
      m_filter(std::make_unique<CSGFilter>(5, 2)) {
    setObjectName(QStringLiteral("traceCommands"));
    using C = CDSViewCommands;
    AddAction("selectAll", "Select &All\tCtrl+Spc", QKeySequence(Qt::CTRL | Qt::Key_Space), &C::OnSelectAll);
    AddAction("deselectAll", "&Deselect All\tAlt+Spc", QKeySequence(Qt::ALT | Qt::Key_Space), &C::OnDeselectAll);
    AddAction("selectionDialog", "&Selection Dialog...\tD", QKeySequence(Qt::Key_D), &C::OnSelectionDialog);
    AddAction("selectRange", "Select Range...\tT", QKeySequence(Qt::Key_T), &C::OnSelectRange);
    // No key is registered here: a plain Delete reaches the view's keyPressEvent, which passes it
    // to the model.
    AddAction("removeSelected", "&Remove Selected\tDel ", {}, &C::OnRemoveSelected);
    AddAction("removeUnselectedTraces", "Remove Unselected Traces\tShift+Del", QKeySequence(Qt::SHIFT | Qt::Key_Delete),
              &C::OnRemoveUnselected);
    // Three baseline texts name B, but this action alone registers it. Two actions with the same
    // key in one context are ambiguous to Qt, and neither would be triggered.
    AddAction("toggleBaseline", "Toggle Selected as &Baseline\tB", QKeySequence(Qt::Key_B), &C::OnToggleBaseline);
    AddAction("setAsBaseline", "Set as Baseline\tB", {}, &C::OnSetAsBaseline);
    AddAction("unsetBaseline", "Unset Baseline\tB", {}, &C::OnUnsetBaseline);
    AddAction("addBaseline", "Add Base&line\t+", QKeySequence(Qt::Key_Plus), &C::OnAddBaseline);
    AddAction("subtractBaseline", "S&ubtract Baseline\t-", QKeySequence(Qt::Key_Minus), &C::OnSubtractBaseline);
    AddAction("average", "&Average.\tA ", QKeySequence(Qt::Key_A), &C::OnAverage);
    AddAction("averageAll", "Average All Traces.\tShift+A", QKeySequence(Qt::SHIFT | Qt::Key_A), &C::OnAverageAll);
    AddAction("smooth", "S&mooth...\tS", QKeySequence(Qt::Key_S), &C::OnSmooth);
    AddAction("simpleMath", "Simple &Math...\tM", QKeySequence(Qt::Key_M), &C::OnSimpleMath);
    AddAction("convert", "Convert...\tShift+C", QKeySequence(Qt::SHIFT | Qt::Key_C), &C::OnConvertCDUnits);
    AddAction("fitting", "&Fitting...\tF", QKeySequence(Qt::Key_F), &C::OnFitting);
    AddAction("reset", "Rese&t\tShift+Enter", QKeySequence(Qt::SHIFT | Qt::Key_Return), &C::OnResetView);
    AddAction("remarks", "Remarks...", {}, &C::OnRemarks);
    AddAction("history", "History...", {}, &C::OnHistory);
    AddAction("dataStoreInfo", "DataStore Info...", {}, &C::OnDataStoreInfo);
    // setShortcuts replaces the key set by AddAction, so F10 is listed again beside R.
    AddAction("recomputeColours", "Recompute Trace Colours\tF10", QKeySequence(Qt::Key_F10), &C::OnRecomputeColours)
        ->setShortcuts({QKeySequence(Qt::Key_F10), QKeySequence(Qt::Key_R)});
}

// Defined where CSGFilter is a complete type, which unique_ptr needs to delete m_filter.
CDSViewCommands::~CDSViewCommands() = default;

// Makes the action a direct child of the view, where CDSView looks commands up by name. The text
// is cut at the first tab, so "Select &All\tCtrl+Spc" becomes "Select &All". An empty key gives no
// shortcut.
QAction* CDSViewCommands::AddAction(const char* name, const char* text, const QKeySequence& key,
                                    void (CDSViewCommands::*run)()) {
    auto* action = new QAction(QString::fromLatin1(text).section(QLatin1Char('\t'), 0, 0), m_view);
    action->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    const QString id = QLatin1String(name);
    // The remove commands say what is missing themselves; the other
    // commands do nothing while their rule keeps them disabled.
    const bool saysWhy = id == QLatin1String("removeSelected") || id == QLatin1String("removeUnselectedTraces");
    connect(action, &QAction::triggered, this, [this, id, run, saysWhy] {
        // The QAction itself is not disabled, so the rule is checked at the moment of the trigger,
        // whether it came from a key, a menu or RunCommand.
        if (!saysWhy && !IsEnabled(id))
            return;
        try {
            (this->*run)();
        } catch (const std::exception&) {
        } catch (...) {
        }
        Redraw();
    });
    m_view->addAction(action);
    return action;
}

// Maps a command's name to the state it needs. A name without a rule, such as reset or remarks,
// counts as enabled, so a new command that depends on the data needs an entry here as well as in
// the constructor.
bool CDSViewCommands::IsEnabled(const QString& name) const {
    const DSViewCommands& c = m_cmds;
    if (name == QLatin1String("selectAll") || name == QLatin1String("selectionDialog") ||
        name == QLatin1String("recomputeColours"))
        return !c.IsEmptyDataSet();
    if (name == QLatin1String("selectRange"))
        return c.HasTwoTraces();
    if (name == QLatin1String("toggleBaseline"))
        return c.CanToggleBaseline();
    if (name == QLatin1String("unsetBaseline") || name == QLatin1String("addBaseline") ||
        name == QLatin1String("subtractBaseline"))
        return c.HasBaseline();
    if (name == QLatin1String("averageAll"))
        return c.CanAverageAll();
    if (name == QLatin1String("convert"))
        return c.CanConvert();
    if (name == QLatin1String("deselectAll") || name == QLatin1String("removeSelected") ||
        name == QLatin1String("removeUnselectedTraces") || name == QLatin1String("average") ||
        name == QLatin1String("smooth") || name == QLatin1String("simpleMath") || name == QLatin1String("fitting"))
        return c.HasSelection();
    return true;
}

// m_runner, when set, replaces the modal loop; callers compare its result with QDialog::Accepted
// just the same.
int CDSViewCommands::Run(QDialog& dialog) { return m_runner ? m_runner(dialog) : dialog.exec(); }

void CDSViewCommands::Redraw() { m_view->update(); }

void CDSViewCommands::OnSelectAll() { m_cmds.SelectAll(); }
void CDSViewCommands::OnDeselectAll() { m_cmds.DeselectAll(); }
void CDSViewCommands::OnRecomputeColours() { m_cmds.RecomputeColours(); }

void CDSViewCommands::OnSelectionDialog() {
    // Queued, so the dialog opens after the triggering handler has returned. AddAction's redraw
    // has already been requested by then, which is why ShowTraceDialog asks for its own.
    QMetaObject::invokeMethod(this, &CDSViewCommands::ShowTraceDialog, Qt::QueuedConnection);
}

void CDSViewCommands::ShowTraceDialog() {
    CTraceSelectDlg dialog(this);
    Run(dialog);
    Redraw();
}

void CDSViewCommands::OnSelectRange() {
    CDataSet* ds = m_view->GetDocument().GetDataSet();
    if (ds == nullptr)
        return;
    CTraceSelectRange dialog(m_view, *ds);
    if (Run(dialog) == QDialog::Accepted)
        m_view->Model().RestartSelection();
}

// The flag picks the side: false removes the selected traces, true the unselected ones.
void CDSViewCommands::OnRemoveSelected() { m_cmds.OnRemoveSelected(false); }
void CDSViewCommands::OnRemoveUnselected() { m_cmds.OnRemoveSelected(true); }
void CDSViewCommands::OnToggleBaseline() { m_cmds.OnToggleBaseline(); }
void CDSViewCommands::OnSetAsBaseline() { m_cmds.OnSetAsBaseline(); }
void CDSViewCommands::OnUnsetBaseline() { m_cmds.OnUnsetBaseline(); }
void CDSViewCommands::OnAddBaseline() { m_cmds.OnAddBaseline(); }
void CDSViewCommands::OnSubtractBaseline() { m_cmds.OnSubtractBaseline(); }
void CDSViewCommands::OnAverage() { m_cmds.OnAverage(); }
void CDSViewCommands::OnAverageAll() { m_cmds.OnAverageAll(); }

// PrepareSimpleMath decides whether the dialog opens at all. Cancelling restarts the selection
// here, while the accepted path returns without doing so.
void CDSViewCommands::OnSimpleMath() {
    if (!m_cmds.PrepareSimpleMath())
        return;
    CSimpleMathDlg dialog(nullptr);
    if (Run(dialog) == QDialog::Accepted) {
        static const char ops[] = {'+', '-', 'x', '/'};
        // The index picks the operator, so 2 gives 'x'. An index outside 0 to 3, such as -1,
        // applies nothing.
        const int op = dialog.Operation();
        if (op >= 0 && op < 4)
            m_cmds.ApplySimpleMath(ops[op], dialog.Constant());
        return;
    }
    m_view->Model().RestartSelection();
}

// The converted data does not go into the view: ApplyConvert returns a separate data set, which is
// made into a store, stamped from the working store and handed to the save commands. Cancelling,
// or an empty result at either step, ends it quietly.
void CDSViewCommands::OnConvertCDUnits() {
    const std::optional<std::string> source = m_cmds.PrepareConvert();
    if (!source)
        return;
    CConvertDlg dialog(nullptr);
    dialog.SetSourceUnit(*source);
    if (Run(dialog) != QDialog::Accepted)
        return;
    const std::optional<CDataSet> result = m_cmds.ApplyConvert(dialog.Model());
    if (!result)
        return;
    // The proposed name needs the frame's path and the stamp needs its working store, so both are
    // tested before a store is made.
    CDSFrame* frame = m_view->GetDocument().GetFrame();
    if (frame == nullptr || frame->WorkingStore() == nullptr) {
        AppMessageBox(MB_OK | MB_ICONERROR, "%s",
                      "Error! The converted data cannot be saved.\n\nPlease report this fault to technical support.\n");
        return;
    }
    try {
        const std::string name = dscmd::ProposedConvertName(frame->Path(), dialog.GetTargetLabel());
        DataStore store = result->CreateDataStore(nullptr);
        dsstamp::StampDerivedStore(store, *frame->WorkingStore(), frame->Path(), true);
        // The save commands are looked up as a child of the view, whose constructor creates them.
        if (auto* save = m_view->findChild<CDSViewSaveCommands*>())
            save->SaveOwnDataStore(store, name);
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK, "Sorry.\n\nAn error occurred while trying to save the data in the chosen format.\n\n%s",
                      e.what());
    }
}

void CDSViewCommands::OnSmooth() {
    CDataSet* ds = m_view->GetDocument().GetDataSet();
    m_view->Model().SetSwallowClick(true);
    if (ds == nullptr)
        return;
    const std::vector<int> origin = ds->GetDerivedFlags();
    // Entry 8 of the counters gives the first number handed to AddTrace, or 0 if the list is
    // shorter. Starting at 3, two selected traces get 3 and 4.
    int counter = ds->GetKindCounters().size() > 8 ? ds->GetKindCounters()[8] : 0;
    CSGSettingDlg dialog(m_view, &m_view->Model(), m_filter.get());
    dialog.SetXValues(ds->GetXValues());
    CDSFrame* frame = m_view->GetDocument().GetFrame();
    dialog.SetLiveWindow(frame != nullptr && frame->IsLive());
    // The same positions feed the dialog and later ReplaceSmoothed, so they are taken once and
    // kept; a second query could give another selection.
    const std::vector<int> positions = m_cmds.SelectedTraces();
    for (int i : positions) {
        fitting::TraceRecord record{ds->GetValues()[i], ds->GetTraceLabels().at(std::size_t(i))};
        dialog.AddTrace(record, std::size_t(i) < origin.size() ? origin[std::size_t(i)] : 0, counter);
        ++counter;
    }
    // The filter window has 2m + 1 points, the centre and m on each side: m = 2 gives 5, the size
    // set in the constructor. With m below 1 the filter keeps its last setup.
    const int m = dialog.HalfWidth();
    if (m >= 1 && !m_filter->Setup(2 * m + 1, 2)) {
        AppMessageBox(MB_OK, "%s", "Failed to finish smoothing for an unknown reason, please report\n");
        return;
    }
    if (Run(dialog) == QDialog::Accepted) {
        try {
            // Both results are computed before either is stored, so a failed convolution changes
            // no trace.
            const CDataSet smoothed = dialog.GetSmoothedDataSet();
            const CDataSet residual = dialog.GetResidualDataSet();
            // Replacing needs the working store; without one the smoothed traces are appended even
            // if replacement was chosen.
            if (dialog.ReplaceOriginal() && frame != nullptr && frame->WorkingStore() != nullptr) {
                // A catch of its own keeps a failed replacement from being reported as a failed
                // convolution.
                try {
                    m_cmds.ReplaceSmoothed(*frame->WorkingStore(), smoothed, positions);
                } catch (...) {
                    AppMessageBox(MB_OK, "%s", "Warning!\n\nReplacing the traces failed.");
                }
            } else {
                m_cmds.AppendSmoothed(smoothed, dialog.SaveResidual() ? &residual : nullptr);
            }
        } catch (...) {
            AppMessageBox(MB_OK, "%s", "Warning!\n\nCould not convolute 1 or more of the selected traces.");
        }
    }
    // Reached after Cancel and after a reported convolution failure as well.
    m_view->Model().RestartSelection();
}

// Once PrepareFit has succeeded, each way out has to pass EndFit: the failed set-up calls it
// before its return, and the other paths, catches included, reach the call at the end.
void CDSViewCommands::OnFitting() {
    CDataSet* ds = m_view->GetDocument().GetDataSet();
    if (ds == nullptr || !m_cmds.PrepareFit())
        return;
    try {
        CMultiFitDlg dialog(m_view);
        try {
            // The source is a file's name, as the file system spells it; the
            // trace's name may begin with one too (a trace added from it).
            const std::string trace = m_cmds.FitTraceLabel();
            // Builds "file (trace)". The two parts are decoded separately because only the leading
            // bytes of a trace label may be a file name.
            dialog.SetFileName(QFile::decodeName(QByteArray::fromStdString(ds->GetSourceName())) +
                               QStringLiteral(" (") +
                               DecodePlotName(trace, FileNamePrefixBytes(trace, ds->GetFileNames())) +
                               QLatin1Char(')'));
            if (const auto preset = dscmd::FitPresetFromHistory(ds->GetHistory(), FitModelCatalogue)) {
                // A fit found in the history fills in the model, values and errors, with one 0 per
                // value as the last argument. Without one this step is skipped.
                dialog.PresetModel(preset->modelIndex, preset->values, preset->errors,
                                   std::vector<int>(preset->values.size(), 0));
                dialog.SetParameterCount(static_cast<int>(preset->values.size()));
            }
            dialog.SetView(&m_view->Model());
            dialog.SetXValues(m_view->Model().GetSelectedXValues());
            dialog.SetYValues(m_view->Model().GetSelectedYValues());
        } catch (const std::exception&) {
            AppMessageBox(MB_OK, "%s", "Error!\n\nTrace selection failed.  Please reset the view and try again.\n");
            m_cmds.EndFit();
            return;
        }
        if (Run(dialog) == QDialog::Accepted) {
            // The results are copied out of the dialog into one record, so ApplyFit needs no
            // access to the dialog.
            dscmd::FitOutcome outcome;
            outcome.model = dialog.GetModel();
            outcome.modelName = dialog.GetModelName().toStdString();
            outcome.formula = dialog.GetModelFormula().toStdString();
            outcome.locks = dialog.GetLocks();
            outcome.values = dialog.GetParameters();
            outcome.errors = dialog.GetParameterErrors();
            dialog.GetFitRange(outcome.rangeStart, outcome.rangeEnd);
            outcome.reducedVariance = dialog.GetReducedVariance();
            outcome.chiSquare = dialog.GetChiSquare();
            outcome.noise = dialog.GetEstimatedNoise();
            outcome.includeResiduals = dialog.IncludeResiduals();
            m_cmds.ApplyFit(outcome);
        }
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK, "curve fit failure (%s), please reset view\n", e.what());
    } catch (...) {
        AppMessageBox(MB_OK, "%s", "curve fit failure (unknown), please reset view\n");
    }
    m_cmds.EndFit();
}

void CDSViewCommands::OnResetView() {
    CDSFrame* frame = m_view->GetDocument().GetFrame();
    if (frame == nullptr)
        return;
    // The windows are built again from the store as it was read: every
    // change made since is undone, and the overlays go.
    const bool reset = frame->ResetStore();
    // The overlays go and the list is refreshed even if the reset failed, whereas the reset is
    // recorded only after it succeeded.
    m_view->RemoveOverlays();
    frame->RefreshLaunchPadList();
    if (reset)
        m_cmds.RecordReset();
    m_view->Model().RestartSelection();
}

void CDSViewCommands::OnRemarks() {
    CDataSet* ds = m_view->GetDocument().GetDataSet();
    if (ds == nullptr) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kLoadFirst);
        return;
    }
    CRemarksDlg dialog(ds->GetRemarks(), m_view);
    // Remarks are written to the data set after an accepted dialog; Cancel skips this call.
    if (Run(dialog) == QDialog::Accepted)
        ds->SetRemarks(dialog.Lines());
}

void CDSViewCommands::OnHistory() {
    const CDataSet* ds = m_view->GetDocument().GetDataSet();
    if (ds == nullptr) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kLoadFirst);
        return;
    }
    // The history is handed over as formatted text, so nothing done in the dialog reaches the
    // record itself.
    CHistoryDlg dialog(ds->GetHistory().Format(), std::string(), m_view);
    Run(dialog);
}

// Refuses while the frame is live. The display is a separate step, which tests the store and the
// data set for itself.
void CDSViewCommands::OnDataStoreInfo() {
    CDSFrame* frame = m_view->GetDocument().GetFrame();
    if (frame == nullptr) {
        AppMessageBox(MB_OK, "%s", "Error!\n");
        return;
    }
    if (frame->IsLive()) {
        AppMessageBox(MB_OK, "%s", "Please wait for the current data acquisition to finish.\n");
        return;
    }
    ShowDataStoreInfo();
}

void CDSViewCommands::ShowDataStoreInfo() {
    DataStore* store = m_view->GetDocument().GetStore();
    if (store == nullptr || m_view->GetDocument().GetDataSet() == nullptr) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kLoadFirst);
        return;
    }
    const QLIB::Array<std::string> info = store->GetInfoLines();
    // The store's own array type is copied line by line into a vector, which the dialog then takes
    // over by move. An empty array simply gives a dialog without lines.
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < info.GetCount(); ++i)
        lines.push_back(info[static_cast<int64_t>(i)]);
    CInfoDlg dialog(std::move(lines), m_view);
    Run(dialog);
}
