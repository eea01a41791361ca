// Stand-in for the sky-segmentation program in tests. Called with an image
// path and a label path. The image path chooses the behaviour: "fail" exits
// with code 3, "block" waits for its standard input to close (so that only a
// kill ends it), anything else writes the label file and exits with 0.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string image = argv[1];
    if (image.find("fail") != std::string::npos)
        return 3;
    if (image.find("block") != std::string::npos) {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    std::ofstream(argv[2]) << "label of " << image << '\n';
    return 0;
}
