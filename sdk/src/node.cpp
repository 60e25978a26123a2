#include "vorq/node.hpp"
