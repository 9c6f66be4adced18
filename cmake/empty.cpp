// Lets a library target exist while its folders are still empty.
namespace quelor_build { int anchor = 0; }
