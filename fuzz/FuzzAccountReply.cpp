// The account server's answer to each request: its status and body, which any server at
// the configured address may send. The first byte picks the request, the next two the
// HTTP status, the rest is the body. Every failure must carry its sentence and name, a
// 2xx answer is never a failure, and a cleanup's JSON is read and judged.

#include "account/AccountCall.h"
#include "account/Polisher.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using namespace std::chrono_literals;

enum class Endpoint { sendCode, signIn, signOut, deleteAccount, clean, revoke };

// The requests as the account client makes them.
Account::CallRequest requestFor(Endpoint endpoint)
{
    using Account::Failure;
    switch (endpoint) {
    case Endpoint::sendCode:
        return {QStringLiteral("api/auth/email-otp/send-verification-otp"), {}, false, 15s,
            Failure::server(400)};
    case Endpoint::signIn:
        return {QStringLiteral("api/auth/sign-in/email-otp"), {}, false, 15s, Failure::badCode()};
    case Endpoint::signOut:
        return {QStringLiteral("api/auth/sign-out"), {}, true, 15s, Failure::server(400)};
    case Endpoint::deleteAccount:
        return {QStringLiteral("api/auth/delete-user"), {}, true, 15s, Failure::server(400),
            Failure::needsFreshCode()};
    case Endpoint::clean:
        return {QStringLiteral("api/v1/clean"), {}, true, 15s, Failure::server(400)};
    case Endpoint::revoke: {
        Account::CallRequest request(
            QStringLiteral("api/auth/sign-out"), {}, true, 15s, Failure::server(400));
        request.bearer = QStringLiteral("token");
        return request;
    }
    }
    __builtin_trap();
}

void checkFailure(const Account::Failure& failure)
{
    if (failure.description().isEmpty() || failure.name().isEmpty())
        __builtin_trap();
}

const std::array<Mode, 3> modes {Mode::english(), Mode::viToEn(), Mode::enToVi()};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const auto endpoint = static_cast<Endpoint>(data[0] % 6);
    const int status = (data[1] | data[2] << 8) % 600;
    const QByteArray body(
        reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));
    const Account::CallRequest request = requestFor(endpoint);

    const std::optional<Account::Failure> failure = Account::statusFailure(request, status, body);
    if (failure) {
        checkFailure(*failure);
        if (status >= 200 && status <= 299)
            __builtin_trap();
        if (Account::endsStoredSession(request, status)
            && failure->kind() != Account::Failure::Kind::signedOut)
            __builtin_trap();
        return 0;
    }
    if (status < 200 || status > 299)
        __builtin_trap();

    switch (endpoint) {
    case Endpoint::signIn:
        if (Account::signedInEmail(body, QStringLiteral("someone@example.com")).isEmpty())
            __builtin_trap();
        break;
    case Endpoint::clean: {
        const Account::Result<Account::Reply> reply = Account::decodeReply(body);
        if (!reply) {
            checkFailure(reply.failure());
            if (reply.failure().kind() != Account::Failure::Kind::badReply)
                __builtin_trap();
            break;
        }
        const Mode& mode = modes[data[0] / 6 % modes.size()];
        // Judged against the dictation's own words and against a different one.
        (void)Polisher::looksLikeReply(reply.value().text, reply.value().text, mode);
        (void)Polisher::looksLikeReply(
            reply.value().reason.value_or(QString()), reply.value().text, mode);
        break;
    }
    default:
        break;
    }
    return 0;
}
