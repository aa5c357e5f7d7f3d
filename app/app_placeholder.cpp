// The shell's start-up replaces this unit.
namespace app {}
