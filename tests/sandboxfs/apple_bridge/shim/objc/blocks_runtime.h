// GNUstep's headers look for the blocks runtime here when the compiler has blocks; Debian ships
// it as <Block.h> (libblocksruntime-dev).
#include <Block.h>
