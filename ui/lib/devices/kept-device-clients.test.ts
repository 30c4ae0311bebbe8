// A kept media-server client that cannot read its server's description, against loopback stand-ins through
// the page's HTTP service: its failure names the address asked and what answered there.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { keptUpnpDeviceClient } from './kept-device-clients';

let web: LoopbackServer;
let gone: LoopbackServer;
let host: FakeHost;

beforeAll(async () => {
	web = await serveLoopback((request, response) => {
		if (request.url === '/page.xml') return void response.end('<html><body>A web page</body></html>');
		response.writeHead(404).end();
	});
	gone = await serveLoopback(() => {});
	await gone.close();
	bridgeNativeHttp();
	host = installFakeHost({ ...nativeHttpMessages });
});
afterAll(async () => {
	host.uninstall();
	await web.close();
});

it.each([
	{
		at: () => `${gone.url}/rootDesc.xml`,
		answered: /: error sending request for url \(.*\): connection refused$/
	},
	{ at: () => `${web.url}/rootDesc.xml`, answered: /: the server answered HTTP 404$/ },
	{
		at: () => `${web.url}/page.xml`,
		answered: /: the answer is not a device description \(Device description without a device element: .*\)$/
	}
])('a Browse of a server whose description cannot be read says so: $answered', async ({ at, answered }) => {
	const url = at();
	const failure = keptUpnpDeviceClient(url).callAction('ContentDirectory', 'Browse', { ObjectID: '1' });
	await expect(failure).rejects.toThrow(`No media server answers with a device description at ${url}: `);
	await expect(failure).rejects.toThrow(answered);
});
