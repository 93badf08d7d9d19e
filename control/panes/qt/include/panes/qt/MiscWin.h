#pragma once
// The misc pane (CMiscWin): a thin view over MiscModel. Shutter open and
// close, the attenuator position, "Zero HV" / "Restore HV" and the
// auto-shutter choice of the template.

#include "panes/MiscModel.h"
#include "panes/qt/WindowPaneHost.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class CMiscWin : public MessageWindow<QWidget>, public TemplatePane {
public:
    explicit CMiscWin(QWidget* parent = nullptr,
                      MiscModel::Devices devices = MiscModel::Devices::Current());
    ~CMiscWin() override;

    bool ExchangeDataStore(DataStore& store, int direction) override;
    MiscModel& Model() { return m_model; }
    WindowPaneHost& Host() { return m_host; }
    QPushButton* HvButton() const { return m_hv; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* OpenButton() const { return m_open; }
    QCheckBox* AutoShutterBox() const { return m_autoShutter; }
    QLabel* Picture() const { return m_picture; }
    // The text the picture shows for the model's picture number.
    static QString PictureText(int picture);

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    void Show();

    WindowPaneHost m_host;
    MiscModel m_model;
    QLabel* m_picture = nullptr;
    QPushButton* m_hv = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_open = nullptr;
    QCheckBox* m_autoShutter = nullptr;
};
