// A program the shipping check must refuse: a console program, without a manifest, linked against
// MinGW's C++ runtime DLL.
#include <iostream>

int main()
{
    std::cout << "not for shipping\n";
}
