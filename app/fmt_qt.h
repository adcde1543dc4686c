#pragma once
// Lets fmt (and so spdlog) format Qt text types directly.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <fmt/format.h>

template <>
struct fmt::formatter<QString> : fmt::formatter<fmt::string_view> {
    template <typename Ctx>
    auto format(const QString& s, Ctx& ctx) const -> decltype(ctx.out())
    {
        const QByteArray u = s.toUtf8();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(u.constData(), size_t(u.size())), ctx);
    }
};

template <>
struct fmt::formatter<QByteArray> : fmt::formatter<fmt::string_view> {
    template <typename Ctx>
    auto format(const QByteArray& s, Ctx& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.constData(), size_t(s.size())), ctx);
    }
};
