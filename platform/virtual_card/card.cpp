// The card: its devices, the driver entry point the dispatch library looks
// up, and the control API.
//
// A child made by fork() gets a card of its own, in the same set-up: devices
// of the same configuration, with the same signals, and nothing running. The
// parent's devices are copied without the driver threads that ran them and
// maybe with locks those threads held: the child keeps them (handles its
// host still holds refer to them) but never touches them.

#include <pthread.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "device.h"
#include "dispatch/driver_abi.h"
#include "ledger.h"
#include "objects.h"

namespace virtual_card {
namespace {

class Card;
Card &card();

class Card {
public:
    Card() {
        install({default_device()});
        pthread_atfork(&Card::before_fork, &Card::after_fork_in_parent, &Card::after_fork_in_child);
    }

    std::vector<std::shared_ptr<DeviceState>> devices() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return devices_;
    }

    std::shared_ptr<DeviceState> device(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        check(devices_, index);
        return devices_[static_cast<std::size_t>(index)];
    }

    void install(const std::vector<DeviceConfig> &configs) {
        for (std::size_t i = 0; i < configs.size(); ++i) check_device_config(configs[i], static_cast<int>(i));
        std::vector<std::shared_ptr<DeviceState>> fresh = build(configs);
        std::vector<std::shared_ptr<DeviceState>> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = std::exchange(devices_, std::move(fresh));
            configs_ = configs;
        }
        // Handles the host still holds keep a removed device, unplugged.
        for (auto &device : old) device->shutdown();
    }

    void set_signal(int index, const Signal &signal) {
        const auto all = devices();
        check(all, index);
        check_signal(signal, index);
        all[static_cast<std::size_t>(index)]->set_signal(signal, source(all, index, signal));
        std::lock_guard<std::mutex> lock(mutex_);
        if (devices_ == all) configs_[static_cast<std::size_t>(index)].signal = signal;
    }

private:
    static std::vector<std::shared_ptr<DeviceState>> build(const std::vector<DeviceConfig> &configs) {
        std::vector<std::shared_ptr<DeviceState>> devices;
        for (std::size_t i = 0; i < configs.size(); ++i)
            devices.push_back(std::make_shared<DeviceState>(static_cast<int>(i), configs[i]));
        for (std::size_t i = 0; i < configs.size(); ++i)
            devices[i]->set_signal(configs[i].signal, source(devices, static_cast<int>(i), configs[i].signal));
        return devices;
    }

    // fork() handlers: the card and its books are held while the process is
    // copied; the child then puts new devices in place of the copied ones.
    static void before_fork() {
        card().mutex_.lock();
        ledger().hold_for_fork();
    }
    static void after_fork_in_parent() {
        ledger().release_after_fork();
        card().mutex_.unlock();
    }
    static void after_fork_in_child() {
        ledger().release_after_fork();
        Card &self = card();
        // Never destroyed: destroying a copied device would wait for its
        // driver thread and take its locks.
        static auto *copied = new std::vector<std::shared_ptr<DeviceState>>;
        copied->insert(copied->end(), self.devices_.begin(), self.devices_.end());
        self.devices_ = build(self.configs_);
        self.mutex_.unlock();
    }

    static void check(const std::vector<std::shared_ptr<DeviceState>> &devices, int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= devices.size())
            throw std::out_of_range("no virtual device at index " + std::to_string(index));
    }

    static std::weak_ptr<DeviceState> source(const std::vector<std::shared_ptr<DeviceState>> &devices, int index,
                                             const Signal &signal) {
        if (signal.kind != SignalKind::Loopback) return {};
        const int from = signal.source_device == -1 ? index : signal.source_device;
        if (from < 0 || static_cast<std::size_t>(from) >= devices.size())
            throw std::out_of_range("no virtual device at index " + std::to_string(from) + " to loop back");
        return devices[static_cast<std::size_t>(from)];
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<DeviceState>> devices_;
    std::vector<DeviceConfig> configs_;  // of devices_, each with its device's signal
};

Card &card() {
    // Never destroyed: see ledger().
    static Card *instance = new Card;
    return *instance;
}

}  // namespace

DeviceConfig default_device() {
    DeviceConfig config;
    config.modes = catalogue_modes();
    config.pixel_formats = known_pixel_formats();
    config.signal.kind = SignalKind::Loopback;
    config.signal.source_device = -1;
    return config;
}

void configure(const std::vector<DeviceConfig> &devices) { card().install(devices); }
int device_count() { return static_cast<int>(card().devices().size()); }
void set_signal(int device, const Signal &signal) { card().set_signal(device, signal); }
DeviceStatus status(int device) { return card().device(device)->status(); }
std::vector<ShownFrame> shown_frames(int device) { return card().device(device)->shown_frames(); }

void reset() {
    card().install({default_device()});
    ledger().reset();
}

void inject_fault(const Fault &fault) { ledger().inject(fault); }
void clear_faults() { ledger().clear_faults(); }
std::vector<Fault> faults() { return ledger().faults(); }
std::vector<Call> journal() { return ledger().journal(); }
std::set<std::string> operations_called() { return ledger().operations_called(); }
void clear_journal() { ledger().clear_journal(); }
std::map<std::string, KindCount> accounting() { return ledger().accounting(); }
std::vector<std::string> over_release_reports() { return ledger().over_release_reports(); }

std::int64_t live_objects() {
    std::int64_t live = 0;
    for (const auto &entry : ledger().accounting()) live += entry.second.live;
    return live;
}

}  // namespace virtual_card

extern "C" VL_CARD_API IDeckLinkIterator *VL_DRIVER_ENTRY_SYMBOL(void) {
    using namespace virtual_card;
    JournaledCall call("CreateDeckLinkIteratorInstance", -1);
    if (call.faulted()) return nullptr;
    return new_device_iterator(card().devices());
}
