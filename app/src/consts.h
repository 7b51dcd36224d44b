// Application-wide constants.
#pragma once
