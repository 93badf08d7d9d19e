#include "service/qt/DetectorPageDlgs.h"

#include "devices/DevicePointers.h"

namespace {

// A page that cannot open: its device initialisation gives the reason.
class RefusedDetectorModel : public service::DialogQelModel {
public:
    RefusedDetectorModel(std::string title, std::string reason)
        : DialogQelModel(std::move(title)), m_reason(std::move(reason)) {}
    // CDeviceForm::OpenPageById catches this on the worker, then closes the page and shows the
    // reason.
    void InitialiseDevices() override { throw service::PageError(m_reason); }

private:
    std::string m_reason;
};

class CRefusedDetectorPage : public CServicePage {
public:
    CRefusedDetectorPage(const QString& title, const std::string& reason, CDeviceForm* owner)
        : CServicePage(std::make_unique<RefusedDetectorModel>(title.toStdString(), reason), owner) {}
    void Sync() override {}
};

} // namespace

CDialogQel* CreateDetectorPage(int typeId, const QString& title, CDeviceForm* form) {
    try {
        switch (typeId) {
        case 6:
            return new CDevPEMDlg(title, form, service::WrapPem(g_PEM));
        case 12:
            return new CDevAPDDlg(
                title, form, service::WrapApd(g_APD),
                [](int number) {
                    // Valid channel numbers are 1 to 5; 0 or 6, for example, wraps a null pointer
                    // rather than indexing the array.
                    return service::WrapChannel(number >= 1 && number <= 5 ? g_DetectorChannel[number] : nullptr);
                },
                g_PEM != nullptr);
        case 13:
            return new CDevPDADlg(title, form, service::WrapPda(g_PDA), service::WrapPdaAcquire(g_PdaAcquire),
                                  service::WrapShutter(g_Attenuator), CDevPDADlg::UserFolder());
        default:
            return nullptr;
        }
    } catch (const service::PageError& e) {
        return new CRefusedDetectorPage(title, e.what(), form);
    }
}
