#pragma once
// The parameter block of the processing log: a project's whole parameter set
// printed line by line, so that every log records the settings a run used.
//
// Every line is one message at the info level of the default log source
// (zomra::log_info()); the installed sinks add their own prefixes. Values
// follow the log streamer's forms: numbers in the default stream form
// (six significant digits), booleans as 1 or 0, enumerations as their texts,
// choices with a display-name table as the display name of the current value
// (empty when the table does not hold it), resolutions in centimetres
// resolved against the ortho options' mean resolution, and string lists as
// ("a", "b").
//
// Stateless and reentrant; the lines of two blocks printed at the same time
// from two threads may interleave.

namespace zomra {

class Param;
class InitialParams;
class DenseParams;
class OrthoParams;
class IndexParams;

class ParamIO {
public:
    ParamIO() = delete;

    // The whole block: project identity, coordinate systems and site
    // calibration, result directories, the four option groups and the rigs.
    static void printParam(const Param& param);

    // The option groups alone, as printParam prints them inside the block.
    static void printInitial(const InitialParams& initial);
    static void printDense(const DenseParams& dense);
    static void printOrtho(const OrthoParams& ortho);
    // The ortho options give the mean resolution the index resolution is
    // resolved against.
    static void printIndex(const IndexParams& index, const OrthoParams& ortho);
};

} // namespace zomra
