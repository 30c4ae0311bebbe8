// The process entry of Halvix.
#include "app.hpp"
#include "launch.hpp"

int main(int argc, char** argv) {
    halvix::commands::launch_args::set_launch_args(argc, argv);
    return halvix::run();
}
