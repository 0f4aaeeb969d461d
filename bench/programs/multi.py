def main():
    a, b, c, d = 0, 0, 7, 0
    for i in range(10000000):
        a = (a + i) & 65535
        b = (b - 3) & 4095
        c = c + a - b
        c = c & 1048575
        d = d + c
        d = d & 16777215
    print(a)
    print(b)
    print(c)
    print(d)

main()
