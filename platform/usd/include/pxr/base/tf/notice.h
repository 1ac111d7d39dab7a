// Notices: a sender announces that something happened, and every listener
// registered for that notice type from that sender is called at once, on
// the sending thread. Delivery is serialised, so a listener revoked on one
// thread is never called after `Revoke` returns. Listeners are matched by
// the notice's exact type.
#pragma once

#include "pxr/pxr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>

PXR_NAMESPACE_OPEN_SCOPE

class PXR_API TfNotice {
public:
    virtual ~TfNotice();

    // A registration; empty once revoked.
    class Key {
    public:
        Key() = default;
        bool IsValid() const { return _id != 0; }
        explicit operator bool() const { return IsValid(); }

    private:
        friend class TfNotice;
        explicit Key(std::uint64_t id) : _id(id) {}
        std::uint64_t _id = 0;
    };

    // Calls `listener->*method(notice, sender)` for each `Notice` that
    // `sender` sends, until the key is revoked.
    template <class Listener, class Notice, class Sender>
    static Key Register(Listener* listener, void (Listener::*method)(const Notice&, const Sender&),
                        const Sender& sender) {
        return _Register(typeid(Notice), _SenderKey(sender), [listener, method](const TfNotice& notice, const void* from) {
            (listener->*method)(static_cast<const Notice&>(notice), *static_cast<const Sender*>(from));
        });
    }
    // Ends a registration; false when the key was empty or revoked before.
    static bool Revoke(Key& key);

    // Delivers this notice to the listeners of `sender`; answers how many were called.
    template <class Sender>
    std::size_t Send(const Sender& sender) const {
        return _Send(typeid(*this), _SenderKey(sender), &sender);
    }

private:
    using _Delivery = std::function<void(const TfNotice&, const void*)>;
    static Key _Register(std::type_index type, const void* sender, _Delivery delivery);
    std::size_t _Send(std::type_index type, const void* sender, const void* senderObject) const;

    template <class T>
    static const void* _SenderKey(const std::shared_ptr<T>& sender) {
        return sender.get();
    }
    template <class T>
    static const void* _SenderKey(T* sender) {
        return sender;
    }
};

PXR_NAMESPACE_CLOSE_SCOPE
