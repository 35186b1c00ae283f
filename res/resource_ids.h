// Identifiers of the program's resources, shared by the resource script and the code.
#pragma once

#define IDI_SNAPMOTH 1
#define IDB_ARROW_LEFT 101
#define IDB_ARROW_RIGHT 102
#define IDB_ARROW_UP 103
#define IDB_ARROW_DOWN 104
#define IDB_STOP 105
