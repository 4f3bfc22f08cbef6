#pragma once
// QVariants of small plain values made and read without a call into Qt: a bulk
// import makes and checks millions of them, and QVariant's own constructor and type
// queries are out-of-line calls through the type's interface.

#include <QMetaType>
#include <QVariant>

#include <cstring>
#include <type_traits>

namespace platform {

// The interface of a value's type; null for an invalid QVariant.
inline const QtPrivate::QMetaTypeInterface* variantType(const QVariant& v) { return v.data_ptr().typeInterface(); }

// Whether the value is of type T. False for a T whose interface is another copy of
// it (another library's): callers fall back to QVariant's own checks.
template <class T>
bool variantHolds(const QVariant& v) {
    return variantType(v) == QMetaType::fromType<T>().iface();
}

// Makes `empty`, a QVariant that holds nothing, the same as QVariant::fromValue(value)
// of a plain value held in place: nothing is freed or copied through Qt.
template <class T>
void setVariantInPlace(QVariant& empty, const T& value) {
    static_assert(
        std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> && QVariant::Private::CanUseInternalSpace<T>,
        "only plain values that a QVariant holds in place");
    Q_ASSERT(!variantType(empty));
    QVariant::Private& d = empty.data_ptr();
    d = QVariant::Private(QMetaType::fromType<T>());
    std::memcpy(static_cast<void*>(&d.data.data), static_cast<const void*>(&value), sizeof(T));
}

template <class T>
QVariant variantInPlace(const T& value) {
    QVariant v;
    setVariantInPlace(v, value);
    return v;
}

}  // namespace platform
