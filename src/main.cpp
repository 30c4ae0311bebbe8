// The process entry of Halvix.
#include "app.hpp"
#include "commands/launch/launch_args.hpp"

int main(int argc, char** argv) {
    halvix::commands::launch::set_launch_args(argc, argv);
    return halvix::run();
}
