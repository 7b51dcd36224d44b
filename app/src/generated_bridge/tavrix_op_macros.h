// Preprocessor helpers that turn one row of the operation table into a method.
// Inside these helpers an argument is a tuple (fixed, Type, name, literal).
#pragma once

// The second macro lets a and b expand before ## joins them. Pasting here directly would join the
// text TAVRIX_NARGS itself, not the number it yields.
#define TAVRIX_CAT(a, b) TAVRIX_CAT_I(a, b)
#define TAVRIX_CAT_I(a, b) a##b

// The arguments push the descending numbers to the right, and the thirteenth position is the
// count. Three tuples fill a1 to a3, 12 down to 4 fill a4 to a12, and n is 3. An empty list drops
// the comma through __VA_OPT__ and gives 0. A thirteenth argument would itself land in n, so 12 is
// the limit.
#define TAVRIX_NARGS(...) TAVRIX_NARGS_I(__VA_ARGS__ __VA_OPT__(, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define TAVRIX_NARGS_I(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, n, ...) n

// Goes through a second macro so that nested TAVRIX_AND and TAVRIX_FLAG calls shrink to a plain 0
// or 1 before pasting; 1 and 0 then select TAVRIX_AND_10.
#define TAVRIX_AND(x, y) TAVRIX_AND_I(x, y)
#define TAVRIX_AND_I(x, y) TAVRIX_AND_##x##y
#define TAVRIX_AND_00 0
#define TAVRIX_AND_01 0
#define TAVRIX_AND_10 0
#define TAVRIX_AND_11 1

// No parentheses after TAVRIX_FLAG_I: the tuple brings its own and becomes the argument list, so
// (1, T, n, l) yields 1. The other helpers that unpack a tuple use the same trick.
#define TAVRIX_FLAG(a) TAVRIX_FLAG_I a
#define TAVRIX_FLAG_I(f, T, n, l) f

// One parameter, with its fixed value as default argument when d is 1.
#define TAVRIX_DECL(d, a) TAVRIX_CAT(TAVRIX_DECL_, d) a
// Drops l, so the placeholder of a plain argument never reaches the compiler, and a fixed argument
// that may not have a default is declared like a plain one.
#define TAVRIX_DECL_0(f, T, n, l) tavrix_type::T::Param n
#define TAVRIX_DECL_1(f, T, n, l) tavrix_type::T::Param n = l

// The parameter list. With s = 1 a fixed argument gets its literal as default argument when all
// arguments after it are fixed too (C++ allows defaults only at the end); with s = 0 none does.
// Folded from the right so that each position knows whether everything after it is fixed.
#define TAVRIX_PARAMS(s, ...) TAVRIX_CAT(TAVRIX_P_, TAVRIX_NARGS(__VA_ARGS__))(s __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_P_0(s)
// End of the fold: s already combines the caller's switch with the flags of the arguments to the
// right, so only the flag of a1 is left to add.
#define TAVRIX_P_1(s, a1) TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a1)), a1)
#define TAVRIX_P_2(s, a1, a2)                                                                                \
    TAVRIX_P_1(TAVRIX_AND(s, TAVRIX_FLAG(a2)), a1), TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a2)), a2)
// The flag of the last argument decides its own default and also goes into the s handed left. With
// s = 1 and flags 1, 0, 1, a3 gets its literal, a2 gets none, and a1 gets none although it is
// fixed, because s has become 0 by then.
#define TAVRIX_P_3(s, a1, a2, a3)                                                                            \
    TAVRIX_P_2(TAVRIX_AND(s, TAVRIX_FLAG(a3)), a1, a2), TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a3)), a3)
#define TAVRIX_P_4(s, a1, a2, a3, a4)                                                                        \
    TAVRIX_P_3(TAVRIX_AND(s, TAVRIX_FLAG(a4)), a1, a2, a3), TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a4)), a4)
#define TAVRIX_P_5(s, a1, a2, a3, a4, a5)                                                                    \
    TAVRIX_P_4(TAVRIX_AND(s, TAVRIX_FLAG(a5)), a1, a2, a3, a4),                                              \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a5)), a5)
#define TAVRIX_P_6(s, a1, a2, a3, a4, a5, a6)                                                                \
    TAVRIX_P_5(TAVRIX_AND(s, TAVRIX_FLAG(a6)), a1, a2, a3, a4, a5),                                          \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a6)), a6)
#define TAVRIX_P_7(s, a1, a2, a3, a4, a5, a6, a7)                                                            \
    TAVRIX_P_6(TAVRIX_AND(s, TAVRIX_FLAG(a7)), a1, a2, a3, a4, a5, a6),                                      \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a7)), a7)
#define TAVRIX_P_8(s, a1, a2, a3, a4, a5, a6, a7, a8)                                                        \
    TAVRIX_P_7(TAVRIX_AND(s, TAVRIX_FLAG(a8)), a1, a2, a3, a4, a5, a6, a7),                                  \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a8)), a8)
#define TAVRIX_P_9(s, a1, a2, a3, a4, a5, a6, a7, a8, a9)                                                    \
    TAVRIX_P_8(TAVRIX_AND(s, TAVRIX_FLAG(a9)), a1, a2, a3, a4, a5, a6, a7, a8),                              \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a9)), a9)
#define TAVRIX_P_10(s, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)                                              \
    TAVRIX_P_9(TAVRIX_AND(s, TAVRIX_FLAG(a10)), a1, a2, a3, a4, a5, a6, a7, a8, a9),                         \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a10)), a10)
#define TAVRIX_P_11(s, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11)                                         \
    TAVRIX_P_10(TAVRIX_AND(s, TAVRIX_FLAG(a11)), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10),                   \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a11)), a11)
// Longest supported list. Allowing 13 arguments takes a TAVRIX_P_13, a TAVRIX_EACH_13, one more
// slot and number in TAVRIX_NARGS, and a larger kTavrixMaxArgs.
#define TAVRIX_P_12(s, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12)                                    \
    TAVRIX_P_11(TAVRIX_AND(s, TAVRIX_FLAG(a12)), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11),              \
        TAVRIX_DECL(TAVRIX_AND(s, TAVRIX_FLAG(a12)), a12)

// m(a) for each argument, in order, without separators.
#define TAVRIX_EACH(m, ...) TAVRIX_CAT(TAVRIX_EACH_, TAVRIX_NARGS(__VA_ARGS__))(m __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_EACH_0(m)
// Since nothing is put between the results, m has to supply its own punctuation, as
// TAVRIX_COMMA_TYPE and TAVRIX_COMMA_NAME do.
#define TAVRIX_EACH_1(m, a1) m(a1)
#define TAVRIX_EACH_2(m, a1, a2) m(a1) m(a2)
#define TAVRIX_EACH_3(m, a1, a2, a3) m(a1) m(a2) m(a3)
#define TAVRIX_EACH_4(m, a1, a2, a3, a4) m(a1) m(a2) m(a3) m(a4)
#define TAVRIX_EACH_5(m, a1, a2, a3, a4, a5) m(a1) m(a2) m(a3) m(a4) m(a5)
#define TAVRIX_EACH_6(m, a1, a2, a3, a4, a5, a6) m(a1) m(a2) m(a3) m(a4) m(a5) m(a6)
#define TAVRIX_EACH_7(m, a1, a2, a3, a4, a5, a6, a7) m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7)
#define TAVRIX_EACH_8(m, a1, a2, a3, a4, a5, a6, a7, a8) m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7) m(a8)
#define TAVRIX_EACH_9(m, a1, a2, a3, a4, a5, a6, a7, a8, a9)                                                 \
    m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7) m(a8) m(a9)
#define TAVRIX_EACH_10(m, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)                                           \
    m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7) m(a8) m(a9) m(a10)
#define TAVRIX_EACH_11(m, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11)                                      \
    m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7) m(a8) m(a9) m(a10) m(a11)
#define TAVRIX_EACH_12(m, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12)                                 \
    m(a1) m(a2) m(a3) m(a4) m(a5) m(a6) m(a7) m(a8) m(a9) m(a10) m(a11) m(a12)

// ", tavrix_type::Type" and ", name" per argument.
#define TAVRIX_COMMA_TYPE(a) TAVRIX_COMMA_TYPE_I a
// The comma leads, so the list can follow a first item and leaves no stray comma when there are no
// arguments. The tuples (0, A, x, ~) and (0, B, y, ~) give ", tavrix_type::A , tavrix_type::B".
#define TAVRIX_COMMA_TYPE_I(f, T, n, l) , tavrix_type::T
#define TAVRIX_COMMA_NAME(a) TAVRIX_COMMA_NAME_I a
#define TAVRIX_COMMA_NAME_I(f, T, n, l) , n

// The argument forms of the table rows, as tuples.
#define TAVRIX_TUPLE_ARG(Type, name) (0, Type, name, ~)
// The leading 1 is what TAVRIX_FLAG reads. The literal has to be a single macro argument, so a
// comma in it must sit inside parentheses or quotes.
#define TAVRIX_TUPLE_FIXED(Type, name, literal) (1, Type, name, literal)

// What a method returns, by kind.
#define TAVRIX_RESULT_ASYNC(R) QCoro::Task<tavrix_type::R::Value>
#define TAVRIX_RESULT_SYNC(R) tavrix_type::R::Value
// Uses Item where the other kinds use Value, because callStream() decodes one item at a time
// through R::decodeItem.
#define TAVRIX_RESULT_STREAM(R) TavrixStream<tavrix_type::R::Item>
// These three name the template methods of TavrixPlatform, so a rename there has to be repeated
// here.
#define TAVRIX_CALL_ASYNC callAsync
#define TAVRIX_CALL_SYNC callSync
#define TAVRIX_CALL_STREAM callStream
