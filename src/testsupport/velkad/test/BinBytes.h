#pragma once
// The bytes that a binary writer of the platform produces. Header only: the
// test programs that use it link the platform library.

#include "velkad/test/TestSupport.h"

#include <zomra/io/BinStreams.h>

#include <QByteArray>
#include <QString>

#include <functional>

namespace velkad::test {

// Runs write() on a BinWriter open on tempPath(name), closes it and returns
// the file's bytes; a writer that cannot open fails the test.
inline QByteArray writtenBytes(const std::function<void(zomra::BinWriter&)>& write,
                               const QString& name = QStringLiteral("bytes.bin"))
{
    const QString path = tempPath(name);
    {
        zomra::BinWriter w;
        EXPECT_TRUE(w.open(path));
        write(w);
        w.close();
    }
    return fileBytes(path);
}

} // namespace velkad::test
