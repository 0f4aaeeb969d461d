def main():
    s = ""
    for i in range(20000):
        s = ""
        for j in range(100):
            s = s + "abc"
    print(s)

main()
