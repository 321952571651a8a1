/*
 * Device hooks of the test control: an open can be made to fail once, writes are recorded and
 * passed to an optional responder, and reads hand over all queued input.
 */
#include "platform/comm/fakecomm.h"

#include "platform/error.h"

namespace Platform {

FakeCommControl::FakeCommControl(QObject *parent) : CommControl(parent) {}

void FakeCommControl::failNextOpen(int number, const QString &description)
{
    m_openFailure = std::make_pair(number, description);
}

void FakeCommControl::openDevice()
{
    if (m_openFailure) {
        const auto [number, description] = *m_openFailure;
        // Cleared before throwing, so only the next open fails and the one after succeeds.
        m_openFailure.reset();
        throw Error(number, description);
    }
    ++m_opens;
}

void FakeCommControl::closeDevice()
{
    ++m_closes;
}

void FakeCommControl::writeDevice(const QByteArray &data)
{
    m_output += data;
    m_writes << data;
    if (m_responder)
        m_responder(*this, data);
}

QByteArray FakeCommControl::readDevice()
{
    QByteArray all;
    all.swap(m_input);
    return all;
}

} // namespace Platform
