#pragma once
// The record behind the usage statistics: builds the items of one event into
// a flat map, turns the map into JSON text and hands it to a data sender.
//
// What never leaves the machine: the host name and the command-line
// arguments (both may name people, customers or paths). The record has no
// builder that reads them.

#include <zomra/framework/UsageStatsService.h>

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace velkad {

class INetworkDataSender;

class UsageStats {
public:
    using Items = QMap<QString, QVariant>;
    using UsageKey = zomra::UsageStatsService::UsageKey;

    UsageStats();
    ~UsageStats();
    UsageStats(const UsageStats&) = delete;
    UsageStats& operator=(const UsageStats&) = delete;

    void setDataSender(std::unique_ptr<INetworkDataSender> sender);
    void setActiveGpuIdx(unsigned long index) { m_activeGpuIdx = index; }
    void resetPreviousStep() { m_previousStep = -1; }
    int previousStep() const { return m_previousStep; }
    const QString& sessionId() const { return m_sessionId; }

    const QString& getJsonItemString() const { return m_jsonItemString; }
    void convertToJson(const Items& items);
    // Hands the JSON item string to the sender and empties it; false when
    // there was nothing to send or no sender.
    bool post();
    void sendPendingReplies();

    void addSessionItems(Items& items) const;
    void addMinimalProjectItems(Items& items) const;
    void addMinimalInputsItems(Items& items) const;
    void addInputsItems(Items& items) const;
    void addMinimalCoordinateSystemItems(Items& items) const;
    void addCoordinateSystemItems(Items& items) const;
    void addGcpItems(Items& items) const;
    void addMinimalGcpItems(Items& items) const;
    void addMinimalCameraItems(Items& items) const;
    void addCameraItems(Items& items) const;
    void addMinimalHardwareItems(Items& items) const;
    void addHardwareItems(Items& items) const;
    void addUIRelatedItems(Items& items) const;
    void addGeneralProjectItems(Items& items) const;
    void addMinimalGeneralProjectItems(Items& items) const;
    void addEssentialItems(Items& items, const QString& eventName) const;
    // The key's text under name, when it is not empty.
    void insertKey(Items& items, const QString& name, UsageKey key) const;

    // Processing-step and result items.
    void addStepItems(Items& items, int step, bool success, bool cancelled);
    void addEndStep1Items(Items& items) const;
    void addEndStep2Items(Items& items) const;
    void addEndStep3Items(Items& items) const;
    void addMinimalResultItems(Items& items) const;
    void addResultItems(Items& items) const;
    double computeProcessingArea() const;
    static QString statusToStringHelper(bool success, bool cancelled);

private:
    QString m_jsonItemString;
    QString m_sessionId;
    std::uint64_t m_activeGpuIdx = ~std::uint64_t(0);
    int m_previousStep = -1;
    std::unique_ptr<INetworkDataSender> m_sender;
};

} // namespace velkad
