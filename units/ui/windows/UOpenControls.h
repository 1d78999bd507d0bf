#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QTimer>

#include "player/UStationDetails.h"

class QFormLayout;
class QMimeData;
class QPushButton;

// The address a drop's data brings (its text/uri-list, else its plain text), or empty.
[[nodiscard]] std::string DroppedAddress(const QMimeData& data);

// Makes target take drops of addresses, files and playlists (from a browser or the file
// manager): a drag that brings one is accepted and its drop hands the address to open. The
// filter is a child of target. UI thread.
void AcceptAddressDrops(QWidget& target, std::function<void(const std::string&)> open);

// "Station Details": what plays, one label and value a row, each value named for a screen
// reader after its label and the whole list as the window's description; "Copy Address" copies
// the address the audio comes from. Refreshed from read() while shown (once a second, for the
// DAB receiver's SNR) and when Refresh is called. UI thread.
class TfrmStationDetails final : public QDialog {
    Q_OBJECT
public:
    TfrmStationDetails(std::function<TStreamDetails()> read,
                       std::function<void(const std::string&)> copy, QWidget* parent);
    void Refresh();
    [[nodiscard]] const TStreamDetails& Details() const { return FDetails; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<TStreamDetails()> FRead;
    std::function<void(const std::string&)> FCopy;
    TStreamDetails FDetails;
    bool FShown = false;
    QFormLayout* FRows = nullptr;
    QPushButton* btnCopyAddress = nullptr;
    QTimer tmrRefresh;
};
