def mix3(a, b, c):
    return (a + b * 2 - c) & 1048575

def mix4(a, b, c, d):
    return (a - b + c * 3 + d) & 1048575

def main():
    s = 1
    for i in range(3000000):
        s = mix3(s, i, 5)
        s = mix4(s, i, 7, 11)
    print(s)

main()
