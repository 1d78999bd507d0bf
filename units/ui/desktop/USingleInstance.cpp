#include "ui/desktop/USingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "ui/desktop/UMpris.h"

namespace {

// The running program answers at once; a hung one must not keep the second start waiting.
constexpr int kHandOverTimeoutMs = 5000;

} // namespace

TInstanceRole ClaimInstance(QDBusConnection& bus, const std::string& address) {
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return TInstanceRole::irAlone;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(kMprisService),
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return TInstanceRole::irFirst;
    }
    if (!reply.isValid()) {
        // The bus refused to answer at all: behave as without one.
        return TInstanceRole::irAlone;
    }
    QDBusMessage call =
        address.empty()
            ? QDBusMessage::createMethodCall(kMprisService, kMprisPath, kMprisRootInterface,
                                             QStringLiteral("Raise"))
            : QDBusMessage::createMethodCall(kMprisService, kMprisPath, kMprisPlayerInterface,
                                             QStringLiteral("OpenUri"));
    if (!address.empty()) {
        call << QString::fromStdString(address);
    }
    const QDBusMessage answer = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? TInstanceRole::irHandedOver
                                                       : TInstanceRole::irFailed;
}
