#pragma once
// Reader of the subtitle (SRT) flight logs that drones write beside their
// videos: one record per second of video, giving the date and time and the
// GPS position of that second, and the home (take-off) position.
//
// The file is counted in records of exactly six lines:
//   1 record number          2 subtitle timing (ignored)
//   3 HOME(lon,lat[,alt]) yyyy.M.d HH:mm:ss
//   4 GPS(lon,lat[,alt]) ...  5 camera settings (ignored)   6 separator
// Positions are returned as (altitude, latitude, longitude). A position given
// without an altitude keeps the altitude previously held.
//
// The file is read lazily and only the record read last is kept: asking for
// the same record again costs nothing, the next record costs its six lines,
// an earlier one rewinds and counts lines from the start.
//
// Failures never throw: a missing or unreadable file makes open() false, an
// operation without an open file logs an error and returns the values of the
// record read last. A record whose record number or position is not a number
// (or is missing because the file ends inside the record) is logged as a
// warning and marked invalid: recordValid() is false and its position reads
// as zeros. A date and time in another layout reads as a null QDateTime.
//
// One thread at a time; GPS() and dateTime() move the stream.

#include <Eigen/Core>

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <iosfwd>
#include <memory>

namespace zomra {

class SrtReader
{
public:
    SrtReader();
    ~SrtReader();
    SrtReader(const SrtReader&) = delete;
    SrtReader& operator=(const SrtReader&) = delete;

    // Opens the file and reads the home position and reference date and time
    // of its first record. False, with an error logged, when the file does
    // not exist or cannot be opened.
    bool open(const QString& path);
    void close();
    bool isOpen() const;

    // The underlying stream.
    std::ifstream& reader();

    // Home position and date and time of record 1 (zeros and null before a
    // file is opened).
    Eigen::Vector3d homeGPS() const;
    QDateTime refDateTime() const;

    // The GPS position and the date and time of record `index` (1-based).
    // Index 0 returns the record read last without reading. A record past
    // the end logs an error and returns the record read last.
    Eigen::Vector3d GPS(std::size_t index);
    QDateTime dateTime(std::size_t index);

    // False when the record read last had a malformed or missing record
    // number or position.
    bool recordValid() const;

    class ImplDetails;

private:
    std::unique_ptr<ImplDetails> m_impl;
};

} // namespace zomra
