#pragma once

#include <functional>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "core/ULanguage.h"
#include "directory/UNewStation.h"

// Plays the entered station at once, as if chosen in the directory:
// (url, name, description, logo url).
using TPlayStationProc =
    std::function<void(const std::string& url, const std::string& name,
                       const std::string& description, const std::string& thumbNail)>;

// The dialog that proposes a station: name, description, country, city, stream URL and logo
// URL; the stream can be tried with the play button; "Send" (enabled by CanSendNewStation)
// closes it with OK. Fixed size 432 x 234. UI thread only.
class TfrmNewStation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewStation(TPlayStationProc play, QWidget* parent = nullptr);

    // The texts as entered, untrimmed.
    [[nodiscard]] TNewStationFields Fields() const;

    QLineEdit* edStation = nullptr;
    QLineEdit* edDescription = nullptr;
    QLineEdit* edCountry = nullptr;
    QLineEdit* edCity = nullptr;
    QLineEdit* edUrl = nullptr;
    QLineEdit* edThumbUrl = nullptr;
    QToolButton* Button1 = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void edStationChange();
    void Button1Click();

    TLanguageTable FLanguage;
    TPlayStationProc FPlay;
};

// What became of a proposal.
enum class TProposal { prCancelled, prMailOpened, prNoAddress, prNoMailProgram };

// The "Create new Station..." command: shows the dialog modally; when it closes with "Send",
// first hands the station to keep (the caller puts it in the user's own list, so it can be
// played whatever becomes of the mail), then opens the mail link to supportAddress with open
// (the desktop's default handler unless given; false when nothing took the link). Without an
// address no link is opened; then, and when no mail program took it, an information box
// ("msgNewStation", on parent) says so.
TProposal ProposeNewStation(QWidget* parent, TPlayStationProc play,
                            const std::string& supportAddress,
                            const std::function<void(const TFavorite&)>& keep,
                            const std::function<bool(const std::string&)>& open = {});
