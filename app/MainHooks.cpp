/*
 * Each interface is a function-local static, made on first use, so every accessor hands out the
 * same object. reset assigns each one a default-constructed value, which empties every entry.
 */
#include "app/MainHooks.h"

namespace MainHooks {

namespace {

template <typename Hooks>
Hooks &connected()
{
    static Hooks hooks;
    return hooks;
}

} // namespace

Setup &setup()
{
    return connected<Setup>();
}
SerialLink &serialLink()
{
    return connected<SerialLink>();
}
TcpIpLink &tcpIpLink()
{
    return connected<TcpIpLink>();
}
Polling &polling()
{
    return connected<Polling>();
}
Posting &posting()
{
    return connected<Posting>();
}

void reset()
{
    setup() = {};
    serialLink() = {};
    tcpIpLink() = {};
    polling() = {};
    posting() = {};
}

} // namespace MainHooks
