// Sends each request of a JSON list to 127.0.0.1:<port> through Node's HTTP
// client, whose parser refuses what HTTP does not allow (a bare line feed
// ends in HPE_CR_EXPECTED), and prints "<status> <body bytes>" or
// "error <code>" per request, one line each, in order.
//
//   node strict_client.mjs <port> '[{"method":"GET","path":"/","headers":{}}]'
import http from 'node:http';

const port = Number(process.argv[2]);
const requests = JSON.parse(process.argv[3]);

function send(r) {
    return new Promise((resolve) => {
        const headers = { Connection: 'close', ...(r.headers || {}) };
        if (r.body !== undefined) headers['Content-Length'] = Buffer.byteLength(r.body, 'latin1');
        const q = http.request(
            { host: '127.0.0.1', port, method: r.method, path: r.path, headers, agent: false,
              insecureHTTPParser: false },
            (res) => {
                let n = 0;
                res.on('data', (d) => { n += d.length; });
                res.on('end', () => resolve(`${res.statusCode} ${n}`));
                res.on('error', (e) => resolve(`error ${e.code || e.message}`));
            });
        q.on('error', (e) => resolve(`error ${e.code || e.message}`));
        if (r.body !== undefined) q.write(r.body, 'latin1');
        q.end();
    });
}

for (const r of requests) console.log(await send(r));
