// The client of one UPnP device, known by the URL of its device description: it reads and keeps the
// device and service descriptions, and calls SOAP actions on the device's services. Every request waits a
// short time for its connection, a few seconds for each stretch of silence in the answer (a renderer may
// probe the media before it answers), and a bounded time for the whole answer, whose size is bounded as
// the XML readers bound it: a dead, trickling or endless device cannot hold its caller.
import { HttpClient } from '$lib/platform/http';
import { HttpError, type HttpClientType, type HttpResponse } from '$lib/platform/http-client';
import {
	parseDeviceDescription,
	parseServiceDescription,
	type DeviceDescription,
	type ServiceDescription
} from './device-description';
import { upnpError } from './upnp-errors';
import { dig, elementText, escapeXml, getEntry, MAX_XML_CHARS, parseXmlObject, setEntry } from './xml';

export const UPNP_TIMEOUT_MS = 500;
export const UPNP_STALL_MS = 5000;
export const UPNP_DEADLINE_MS = 20000;

// A character takes at least one byte: an answer within this bound is within the XML readers' own.
const upnpLimits = { stallTimeout: UPNP_STALL_MS, deadline: UPNP_DEADLINE_MS, maxBytes: MAX_XML_CHARS };

export interface UpnpGetRequest {
	url: string;
	timeout?: number;
}

export interface UpnpPostRequest extends UpnpGetRequest {
	serviceType: string;
	actionName: string;
	xml: string;
}

export interface UpnpTransport {
	makeUpnpGet(request: UpnpGetRequest): Promise<HttpResponse>;
	makeUpnpPost(request: UpnpPostRequest): Promise<HttpResponse>;
}

export function createUpnpTransport(http: HttpClientType) {
	const makeUpnpGet = ({ url, timeout = UPNP_TIMEOUT_MS }: UpnpGetRequest) =>
		http.get(url, { timeout, ...upnpLimits });
	/** A fault answer is an answer: the caller reads the fault from its body. */
	const makeUpnpPost = async ({
		url,
		serviceType,
		actionName,
		xml,
		timeout = UPNP_TIMEOUT_MS
	}: UpnpPostRequest) => {
		try {
			return await http.post(url, xml, {
				timeout,
				...upnpLimits,
				headers: {
					'content-type': 'text/xml; charset="utf-8"',
					soapaction: `"${serviceType}#${actionName}"`
				}
			});
		} catch (error) {
			if (error instanceof HttpError) return error.response;
			throw error;
		}
	};
	return { makeUpnpGet, makeUpnpPost, upnpGet: makeUpnpGet, upnpPost: makeUpnpPost };
}

export const defaultUpnpTransport = createUpnpTransport(HttpClient);

export function expandServiceId(serviceId: string): string {
	return serviceId.includes(':') ? serviceId : `urn:upnp-org:serviceId:${serviceId}`;
}

async function bodyText({ data }: HttpResponse): Promise<string> {
	if (typeof data === 'string') return data;
	if (data instanceof Blob) return data.text();
	return data === undefined || data === null ? '' : String(data);
}

const SOAP_ENVELOPE = 'http://schemas.xmlsoap.org/soap/envelope/';
const SOAP_ENCODING = 'http://schemas.xmlsoap.org/soap/encoding/';

function soapBody(serviceType: string, actionName: string, args: Record<string, unknown>): string {
	const elements = Object.entries(args)
		.map(
			([name, value]) =>
				`<${name}>${escapeXml(value === null || value === undefined ? '' : String(value))}</${name}>`
		)
		.join('');
	return (
		'<?xml version="1.0" encoding="utf-8"?>' +
		`<s:Envelope xmlns:s="${SOAP_ENVELOPE}" s:encodingStyle="${SOAP_ENCODING}"><s:Body>` +
		`<u:${actionName} xmlns:u="${escapeXml(serviceType)}">${elements}</u:${actionName}>` +
		'</s:Body></s:Envelope>'
	);
}

export class UpnpDeviceClient {
	deviceDescription: DeviceDescription | null = null;
	readonly serviceDescriptions = new Map<string, ServiceDescription>();

	constructor(
		readonly url: string,
		readonly http: UpnpTransport = defaultUpnpTransport
	) {}

	async getDeviceDescription(): Promise<DeviceDescription> {
		if (this.deviceDescription) return this.deviceDescription;
		const answer = await this.http.makeUpnpGet({ url: this.url });
		const description = { ...parseDeviceDescription(await bodyText(answer), this.url), location: this.url };
		this.deviceDescription = description;
		return description;
	}

	async getServiceDescription(serviceId: string): Promise<ServiceDescription> {
		const id = expandServiceId(serviceId);
		const service = getEntry((await this.getDeviceDescription()).services, id);
		if (!service) throw upnpError('ENOSERVICE', `Service ${id} not provided by device`);
		const cached = this.serviceDescriptions.get(id);
		if (cached) return cached;
		const answer = await this.http.makeUpnpGet({ url: service.SCPDURL ?? '' });
		const description = parseServiceDescription(await bodyText(answer));
		this.serviceDescriptions.set(id, description);
		return description;
	}

	/** The action's declared outputs as texts, "" for each one the answer leaves out. */
	async callAction(
		serviceId: string,
		actionName: string,
		args: Record<string, unknown> = {}
	): Promise<Record<string, string>> {
		const id = expandServiceId(serviceId);
		const action = getEntry((await this.getServiceDescription(id)).actions, actionName);
		if (!action) throw upnpError('ENOACTION', `Action ${actionName} not implemented by service`);
		const service = getEntry((await this.getDeviceDescription()).services, id) ?? {};
		const serviceType = service.serviceType ?? '';
		const answer = await this.http.makeUpnpPost({
			url: service.controlURL ?? '',
			serviceType,
			actionName,
			xml: soapBody(serviceType, actionName, args)
		});
		const parsed = parseXmlObject(await bodyText(answer), 'UPnP answer');
		if (answer.status !== 200) {
			const fault = dig(parsed, ['s:Envelope', 's:Body', 's:Fault', 'detail', 'UPnPError']);
			const description = elementText(fault.errorDescription).trim();
			const errorCode = Number.parseInt(elementText(fault.errorCode), 10);
			throw upnpError('EUPNP', description || 'Unknown error', {
				errorCode: Number.isNaN(errorCode) ? 0 : errorCode,
				httpCode: answer.status
			});
		}
		const response = dig(parsed, ['s:Envelope', 's:Body', `u:${actionName}Response`]);
		const outputs: Record<string, string> = {};
		for (const { name } of action.outputs) {
			if (name !== undefined) setEntry(outputs, name, elementText(getEntry(response, name)));
		}
		return outputs;
	}
}

export function createUpnpDeviceClient({
	url,
	http
}: {
	url: string;
	http?: UpnpTransport;
}): UpnpDeviceClient {
	return new UpnpDeviceClient(url, http);
}
